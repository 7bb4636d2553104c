/*
 * Keeps snapshots in order of time, one for each time, within a span that ends at the newest.
 */
#include "watch/recent_snapshots.h"

#include <algorithm>

namespace ovra::monitor {

bool RecentSnapshots::Insert(const Snapshot& snapshot) {
  const auto at = std::lower_bound(
      snapshots_.begin(), snapshots_.end(), snapshot.time,
      [](const Snapshot& held, int64_t time) { return held.time < time; });
  if (at != snapshots_.end() && at->time == snapshot.time) return false;
  snapshots_.insert(at, snapshot);
  // With a span of 60 and a newest time of 100, 40 goes and 41 stays.
  while (snapshots_.front().time <= snapshots_.back().time - span_seconds_) {
    snapshots_.pop_front();
  }
  return true;
}

}  // namespace ovra::monitor
