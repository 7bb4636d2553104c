#include "base/stop_flag.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace ovra {

// Release, paired with the waiters' acquire: what the setter did before
// Set() is visible to a thread that sees the flag set.
void StopFlag::Set() noexcept {
  set_.store(1, std::memory_order_release);
  syscall(SYS_futex, &set_, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

bool StopFlag::is_set() const noexcept { return set_.load(std::memory_order_acquire) != 0; }

bool StopFlag::WaitFor(std::chrono::nanoseconds time) const noexcept {
  if (is_set() || time <= std::chrono::nanoseconds::zero()) return is_set();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
  const timespec relative{.tv_sec = static_cast<time_t>(seconds.count()),
                          .tv_nsec = static_cast<long>((time - seconds).count())};
  // The kernel sleeps only while the word is still 0, so a Set() between the
  // look above and the call is not missed; FUTEX_WAIT takes its time-out
  // relative to the call.
  syscall(SYS_futex, &set_, FUTEX_WAIT_PRIVATE, 0, &relative, nullptr, 0);
  return is_set();
}

}  // namespace ovra
