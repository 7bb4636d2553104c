// What the live page shows: every device's last minute, asked of the devices
// themselves (the exporter keeps no history of its own). One query runs at a
// time: pages that ask while it runs share its answer, and pages within a
// second of its end share that answer, so however many pages poll and
// however long a silent device holds a query, the devices are asked by one
// query at a time, at most about once a second. The answer is kept rendered
// as /api/devices gives it, once per query, and the samples behind it go:
// what the exporter holds of a query is its few kilobytes of text per device.
#ifndef OVRA_MONITOR_SRC_EXPORT_LIVE_QUERY_H_
#define OVRA_MONITOR_SRC_EXPORT_LIVE_QUERY_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "export/device_names.h"
#include "export/device_roster.h"
#include "export/shared_round.h"

namespace ovra::monitor {

class LiveQuery {
 public:
  // `stale_after`: --stale-after in seconds; nullopt for each device's own
  // rule (core/stale_limit.h).
  LiveQuery(const DeviceRoster& roster, const DeviceNames& names,
            std::chrono::milliseconds timeout, std::optional<int64_t> stale_after);

  // /api/devices's body as of the query that ended at most a second ago;
  // otherwise that of the query running, or of a new one, waited for
  // (about the time-out at most). Throws what the query throws (running out
  // of memory or threads) to every request sharing it; the next request asks
  // anew.
  std::shared_ptr<const std::string> Latest();

 private:
  using Clock = std::chrono::steady_clock;
  using Answer = std::shared_ptr<const std::string>;

  Answer Ask() const;

  const DeviceRoster& roster_;
  const DeviceNames& names_;
  const std::chrono::milliseconds timeout_;
  const std::optional<int64_t> stale_after_;
  std::mutex mu_;
  SharedRound<Answer> round_;
  Answer latest_;
  // When `latest_`'s query ended: a query that took longer than a second
  // still serves the requests of the second after it.
  Clock::time_point ended_{};
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_LIVE_QUERY_H_
