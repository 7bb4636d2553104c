// The snapshots of a device's last minute (or any span), in time order, each
// time once: what the live views draw their sparklines from.
#ifndef OVRA_MONITOR_SRC_FOLLOW_RECENT_SNAPSHOTS_H_
#define OVRA_MONITOR_SRC_FOLLOW_RECENT_SNAPSHOTS_H_

#include <cstdint>
#include <deque>

#include "follow/sample_feed.h"

namespace ovra::monitor {

class RecentSnapshots {
 public:
  explicit RecentSnapshots(int64_t span_seconds) : span_seconds_(span_seconds) {}

  // Puts `snapshot` in its place by time, unless one of that time is held
  // (then false), and forgets those a span or more older than the newest.
  bool Insert(const Snapshot& snapshot);
  // Oldest first.
  const std::deque<Snapshot>& snapshots() const { return snapshots_; }

 private:
  int64_t span_seconds_;
  std::deque<Snapshot> snapshots_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_FOLLOW_RECENT_SNAPSHOTS_H_
