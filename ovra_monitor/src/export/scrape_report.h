// What one scrape found: every device's newest window and the exporter's own
// counters, ready to be rendered as metrics or as the status page.
#ifndef OVRA_MONITOR_SRC_EXPORT_SCRAPE_REPORT_H_
#define OVRA_MONITOR_SRC_EXPORT_SCRAPE_REPORT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_window.h"

namespace ovra::monitor {

// The ways a device query fails, in the order of their counters.
inline constexpr std::array<QueryOutcome, 3> kFailureOutcomes = {
    QueryOutcome::kUnreachable, QueryOutcome::kRefused, QueryOutcome::kMalformed};

// The `reason` label of a failure: "unreachable", "refused" or "malformed".
std::string_view FailureReason(QueryOutcome outcome);

// Failed queries of one device since the exporter started, by reason.
struct ErrorCounts {
  std::array<uint64_t, kFailureOutcomes.size()> by_reason{};

  void Count(QueryOutcome outcome);
  uint64_t Of(QueryOutcome outcome) const;
};

// Who a device says it is. Either part is empty while unknown: the
// identifier until the device was first connected, the name unless a scan
// reported it (the messaging library tells a device's name only there).
struct DeviceIdentity {
  std::string id;  // "aa:bb:cc:dd:ee:ff"
  std::string name;
};

struct DeviceReport {
  // This scrape's answer, or why there was none; without its samples once
  // made by ReportDevice.
  DeviceWindow window;
  ErrorCounts errors;
  DeviceIdentity identity;
  // What a scrape shows of the samples: the newest of each kind, none unless
  // the query succeeded.
  Snapshot newest;
};

// The report of a device's answer. The newest samples are picked here, once,
// and only of a query that succeeded, so that nothing of a damaged or refused
// answer is shown; the window's other samples are let go.
DeviceReport ReportDevice(DeviceWindow window, ErrorCounts errors, DeviceIdentity identity);

// One round of queries, shared by the scrapes that arrived while it ran.
struct ScrapeReport {
  std::vector<DeviceReport> devices;  // in the order of the device list
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_SCRAPE_REPORT_H_
