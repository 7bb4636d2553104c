// A point in time by which a call must be done, from a time-out in
// milliseconds: a negative time-out waits without limit, 0 does not wait.

#ifndef LIBWYX_LIBRARY_DEADLINE_H_
#define LIBWYX_LIBRARY_DEADLINE_H_

#include <nng/nng.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace libwyx {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(int32_t timeout_ms)
      : unlimited_(timeout_ms < 0),
        at_(Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0))) {}

  bool unlimited() const { return unlimited_; }
  bool expired() const { return !unlimited_ && Clock::now() >= at_; }
  Clock::time_point at() const { return at_; }

  // What is left, as an nng aio time-out.
  nng_duration Remaining() const {
    if (unlimited_) return NNG_DURATION_INFINITE;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now()).count();
    if (left <= 0) return NNG_DURATION_ZERO;
    return static_cast<nng_duration>(
        std::min<int64_t>(left, std::numeric_limits<nng_duration>::max()));
  }

 private:
  bool unlimited_;
  Clock::time_point at_;
};

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_DEADLINE_H_
