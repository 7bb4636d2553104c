// The point in time by which a query, and everything it waits for, is over.
#ifndef OVRA_MONITOR_SRC_CORE_DEADLINE_H_
#define OVRA_MONITOR_SRC_CORE_DEADLINE_H_

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace ovra::monitor {

using Deadline = std::chrono::steady_clock::time_point;

// What is left of the time until `deadline`, in the messaging library's
// milliseconds: at least 1, as 0 would not wait at all and a negative
// time-out would wait without limit.
inline int RemainingMs(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  return static_cast<int>(std::clamp<int64_t>(left, 1, INT32_MAX));
}

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEADLINE_H_
