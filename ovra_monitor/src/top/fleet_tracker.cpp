/*
 * Runs one thread per device, which steps its follower and stores the outcome in that device's
 * Track; Rows copies each Track into a row under the Track's lock. The follower's queries run
 * outside the lock, so drawing waits only for short copies. All tracks exist before the first
 * thread starts, and the threads are joined before the tracks are destroyed.
 */
#include "top/fleet_tracker.h"

#include <poll.h>

#include <algorithm>

#include "base/untrusted_text.h"

namespace ovra::monitor {
namespace {

// How long a device's thread sleeps at most between looks at its stop
// request: how long quitting may wait on an idle thread.
constexpr int kStopCheckMs = 200;

}  // namespace

FleetTracker::FleetTracker(std::span<const DeviceAddress> devices, FollowTiming timing,
                           std::optional<int64_t> stale_after)
    : stale_after_(stale_after) {
  for (const DeviceAddress& device : devices) {
    tracks_.push_back(std::make_unique<Track>());
    tracks_.back()->label = device.Label();
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    // The address is copied into the thread, so the caller's span may end after construction; the
    // Track is shared by reference and stays put on the heap.
    threads_.emplace_back(&FleetTracker::Follow, devices[i], timing, std::ref(*tracks_[i]));
  }
}

FleetTracker::~FleetTracker() {
  // All asked at once, so that stopping takes one step's time, not one per device.
  for (std::jthread& thread : threads_) thread.request_stop();
}

std::vector<FleetRow> FleetTracker::Rows(int64_t now) const {
  std::vector<FleetRow> rows;
  rows.reserve(tracks_.size());
  for (const auto& track : tracks_) rows.push_back(RowOf(*track, now));
  return rows;
}

void FleetTracker::Follow(std::stop_token stop, const DeviceAddress& device, FollowTiming timing,
                          Track& track) {
  DeviceFollower follower(device, timing);
  while (!stop.stop_requested()) {
    const std::optional<DeviceWindow> window = follower.Step();
    // Step yields a window only when a query was due; live snapshots are collected on every round.
    std::vector<Snapshot> arrived = window ? SnapshotsOf(*window) : std::vector<Snapshot>();
    for (Snapshot& snapshot : follower.TakeLive()) arrived.push_back(std::move(snapshot));
    {
      std::lock_guard<std::mutex> lock(track.mu);
      for (const Snapshot& snapshot : arrived) track.recent.Insert(snapshot);
      track.subscribed = follower.subscribed();
      track.link = follower.link();
      track.error = follower.error();
    }
    // Sleeps until the next step is due or `wake_fd` is readable, but no longer than the stop
    // check: due in 5000 ms waits 200, due in 40 ms waits 40.
    const auto wait = std::min<int64_t>(kStopCheckMs, follower.UntilDue().count());
    pollfd fd{follower.wake_fd(), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(wait));
  }
}

FleetRow FleetTracker::RowOf(const Track& track, int64_t now) const {
  std::lock_guard<std::mutex> lock(track.mu);
  FleetRow row;
  row.device = PrintableText(track.label);
  row.recent.assign(track.recent.snapshots().begin(), track.recent.snapshots().end());
  // Without a subscription, an empty error means no attempt has failed yet, so the row is stale
  // rather than down. SetFreshness comes last because it requires a reachable device.
  if (!track.subscribed) {
    row.state = track.error.empty() ? RowState::kStale : RowState::kDown;
    row.reason = track.error.empty() ? "connecting" : PrintableText(track.error);
  } else if (track.link == Link::kReconnecting) {
    row.state = RowState::kDown;
    row.reason = "connection lost, reconnecting";
  } else {
    SetFreshness(row, now, stale_after_);
  }
  return row;
}

}  // namespace ovra::monitor
