// Following one device's samples: a subscription to its publications that
// the library keeps reconnecting, attempts to subscribe again while it
// cannot, and a periodic query of the last minute over the held connection,
// which keeps the connection open and fills in what the publications missed.
// Shared by watch (one device) and top (one follower per device thread).
#ifndef OVRA_MONITOR_SRC_FOLLOW_DEVICE_FOLLOWER_H_
#define OVRA_MONITOR_SRC_FOLLOW_DEVICE_FOLLOWER_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/device_address.h"
#include "core/device_window.h"
#include "follow/sample_feed.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {

struct FollowTiming {
  int timeout_ms = 1000;    // bounds each attempt to subscribe, and each query
  int reconnect_ms = 1000;  // between attempts to subscribe
  // The device closes request connections that complete no request for a
  // while (two minutes unless set otherwise), and publications arrive on
  // another connection, so they do not count. A query of the last minute
  // every 30 s keeps the held connection well within any sensible idle
  // time-out, at the cost of one small answer.
  int keepalive_ms = 30'000;
};

// Not thread-safe: one thread calls everything but what the feed's
// callbacks do on the library's threads.
class DeviceFollower {
 public:
  // How far back each query asks.
  static constexpr int64_t kFillSeconds = 60;

  DeviceFollower(DeviceAddress device, FollowTiming timing);
  ~DeviceFollower();
  DeviceFollower(const DeviceFollower&) = delete;
  DeviceFollower& operator=(const DeviceFollower&) = delete;

  // Does what is due: subscribes when not subscribed and the time to try
  // has come; queries the last minute when subscribed and due (at once
  // after subscribing or reconnecting, then every keep-alive period). Each
  // step waits at most about the time-out. The query's answer, when one ran.
  std::optional<DeviceWindow> Step();
  // How long until Step has something to do.
  std::chrono::milliseconds UntilDue() const;

  // Readable when publications arrived or the connection changed.
  int wake_fd() const { return feed_.wake_fd(); }
  // The publications that arrived since the last call, oldest first.
  std::vector<Snapshot> TakeLive() { return feed_.Take(); }
  Link link() const { return feed_.link(); }
  uint64_t malformed() const { return feed_.malformed(); }
  bool subscribed() const { return subscribed_; }
  // Why the last attempt to subscribe failed, e.g. "not reachable
  // (ERR_NET_TIMEOUT)" or "cannot resolve HOST (reason)"; empty once
  // subscribed.
  const std::string& error() const { return error_; }

 private:
  using Clock = std::chrono::steady_clock;

  bool Subscribe();

  const DeviceAddress device_;
  const std::string label_;
  const FollowTiming timing_;
  SampleFeed feed_;
  // Declared after the feed: it goes first, and with it the library's calls
  // into the feed.
  tallix::ovra_service::WyxClient client_;
  bool subscribed_ = false;
  Link last_link_ = Link::kConnecting;
  std::string error_;
  Clock::time_point next_attempt_ = Clock::now();
  Clock::time_point next_query_ = Clock::now();
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_FOLLOW_DEVICE_FOLLOWER_H_
