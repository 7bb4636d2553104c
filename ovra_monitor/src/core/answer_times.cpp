/*
 * Collects durations under a mutex and finds their median on demand.
 */
#include "core/answer_times.h"

#include <algorithm>
#include <cstddef>

namespace ovra::monitor {

void AnswerTimes::Add(std::chrono::nanoseconds took) {
  std::lock_guard<std::mutex> lock(mu_);
  times_.push_back(took);
}

std::optional<std::chrono::nanoseconds> AnswerTimes::Typical() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (times_.empty()) return std::nullopt;
  // An even count takes the upper middle value: of 10, 20, 30 and 40 ms, index 2 gives 30.
  const auto middle = times_.begin() + static_cast<std::ptrdiff_t>(times_.size() / 2);
  std::nth_element(times_.begin(), middle, times_.end());
  return *middle;
}

}  // namespace ovra::monitor
