// A flag that a thread sets once to stop another, which waits on it between
// rounds of periodic work.
#ifndef BASE_STOP_FLAG_H_
#define BASE_STOP_FLAG_H_

#include <atomic>
#include <chrono>
#include <cstdint>

namespace ovra {

// A wait ends when the flag is set or when its time has passed, timed by the
// kernel from the wait's start. No clock is read: a condition variable's
// timed wait turns the time into a deadline on the monotonic clock, which a
// clock that stands still or steps (a test's fake time) moves to never or to
// at once; this wait lasts its time whatever the clock says.
class StopFlag {
 public:
  StopFlag() = default;
  StopFlag(const StopFlag&) = delete;
  StopFlag& operator=(const StopFlag&) = delete;

  // Sets the flag and ends every wait on it.
  void Set() noexcept;
  bool is_set() const noexcept;

  // Waits until the flag is set or `time` has passed, and returns whether
  // it is set. A signal delivered to the waiting thread may end the wait
  // early; periodic work then only comes early once.
  bool WaitFor(std::chrono::nanoseconds time) const noexcept;

 private:
  // 0 until set, 1 from then on; the futex word of the waits.
  std::atomic<uint32_t> set_{0};
};

}  // namespace ovra

#endif  // BASE_STOP_FLAG_H_
