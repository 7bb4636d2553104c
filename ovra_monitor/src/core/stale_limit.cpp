#include "core/stale_limit.h"

#include <algorithm>

#include "core/window_answers.h"

namespace ovra::monitor {
namespace {

// A device's times are its own: an interval past this says nothing of it
// (and three of it still fit in int64_t).
constexpr int64_t kMaxIntervalSeconds = 3600;

int64_t OfInterval(int64_t usual, std::optional<int64_t> chosen) {
  if (chosen) return *chosen;
  return std::max(kMinStaleSeconds, 3 * std::min(usual, kMaxIntervalSeconds));
}

}  // namespace

int64_t StaleAfterSeconds(const DeviceWindow& window, std::optional<int64_t> chosen) {
  return OfInterval(UsualInterval(window), chosen);
}

int64_t StaleAfterSeconds(const std::vector<Snapshot>& snapshots, std::optional<int64_t> chosen) {
  std::vector<int64_t> times;
  times.reserve(snapshots.size());
  for (const Snapshot& snapshot : snapshots) times.push_back(snapshot.time);
  return OfInterval(UsualInterval(times), chosen);
}

}  // namespace ovra::monitor
