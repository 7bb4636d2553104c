// The live state of many devices for top: one thread per device follows its
// publications (see DeviceFollower) and keeps its last minute; the screen
// takes a copy of every row when it draws.
#ifndef OVRA_MONITOR_SRC_TOP_FLEET_TRACKER_H_
#define OVRA_MONITOR_SRC_TOP_FLEET_TRACKER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/device_address.h"
#include "top/fleet_row.h"
#include "follow/device_follower.h"
#include "follow/recent_snapshots.h"

namespace ovra::monitor {

class FleetTracker {
 public:
  // Starts following every device at once. `stale_after`: as SetFreshness.
  FleetTracker(std::span<const DeviceAddress> devices, FollowTiming timing,
               std::optional<int64_t> stale_after = std::nullopt);
  // Stops the threads; each ends within about the time-out, as a step of
  // its follower may be under way.
  ~FleetTracker();
  FleetTracker(const FleetTracker&) = delete;
  FleetTracker& operator=(const FleetTracker&) = delete;

  // Every device's row as of `now`, in the order given.
  std::vector<FleetRow> Rows(int64_t now) const;

 private:
  // What a device's thread shares with the screen.
  struct Track {
    std::string label;
    mutable std::mutex mu;
    RecentSnapshots recent{DeviceFollower::kFillSeconds};
    bool subscribed = false;
    Link link = Link::kConnecting;
    std::string error;
  };

  static void Follow(std::stop_token stop, const DeviceAddress& device, FollowTiming timing,
                     Track& track);
  FleetRow RowOf(const Track& track, int64_t now) const;

  std::optional<int64_t> stale_after_;
  std::vector<std::unique_ptr<Track>> tracks_;
  std::vector<std::jthread> threads_;  // last: they go first
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_TOP_FLEET_TRACKER_H_
