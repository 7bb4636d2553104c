#include "follow/recent_snapshots.h"

#include <algorithm>

#include "base/saturating_time.h"

namespace ovra::monitor {

bool RecentSnapshots::Insert(const Snapshot& snapshot) {
  const auto at = std::lower_bound(
      snapshots_.begin(), snapshots_.end(), snapshot.time,
      [](const Snapshot& held, int64_t time) { return held.time < time; });
  if (at != snapshots_.end() && at->time == snapshot.time) return false;
  snapshots_.insert(at, snapshot);
  // Saturating: a device's time near the end of int64_t must not wrap the
  // span's start around; and the newest stays whatever its time.
  const int64_t start = SaturatingSub(snapshots_.back().time, span_seconds_);
  while (snapshots_.size() > 1 && snapshots_.front().time <= start) snapshots_.pop_front();
  return true;
}

}  // namespace ovra::monitor
