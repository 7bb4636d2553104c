// What the live page shows: every device's last minute, asked of the devices
// themselves (the exporter keeps no history of its own). One query runs at a
// time: pages that ask while it runs share its answer, and pages within a
// second of its end share that answer, so however many pages poll and
// however long a silent device holds a query, the devices are asked by one
// query at a time, at most about once a second.
#ifndef OVRA_MONITOR_SRC_EXPORT_LIVE_QUERY_H_
#define OVRA_MONITOR_SRC_EXPORT_LIVE_QUERY_H_

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "core/device_window.h"
#include "export/device_roster.h"
#include "export/shared_round.h"

namespace ovra::monitor {

class LiveQuery {
 public:
  // How far back each query asks: the page's sparklines.
  static constexpr int64_t kMinuteSeconds = 60;

  struct Answer {
    int64_t time = 0;  // when it was asked, epoch seconds
    std::chrono::nanoseconds took{};
    std::vector<DeviceWindow> windows;  // in the roster's order
  };

  LiveQuery(const DeviceRoster& roster, std::chrono::milliseconds timeout);

  // The answer that ended at most a second ago; otherwise that of the query
  // running, or of a new one, waited for (about the time-out at most).
  // Throws what the query throws (running out of memory or threads) to
  // every request sharing it; the next request asks anew.
  std::shared_ptr<const Answer> Latest();

 private:
  using Clock = std::chrono::steady_clock;
  using Round = std::shared_future<std::shared_ptr<const Answer>>;

  std::shared_ptr<const Answer> Ask() const;

  const DeviceRoster& roster_;
  const std::chrono::milliseconds timeout_;
  std::mutex mu_;
  SharedRound<std::shared_ptr<const Answer>> round_;
  std::shared_ptr<const Answer> latest_;
  // When `latest_`'s query ended: a query that took longer than a second
  // still serves the requests of the second after it.
  Clock::time_point ended_{};
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_LIVE_QUERY_H_
