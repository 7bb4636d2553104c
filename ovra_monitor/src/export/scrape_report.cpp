/*
 * Reduces a device's answer to the report a scrape shows, and keeps failure counts in an array
 * indexed by the outcome's number less one. That index ties the array to the numbering of the
 * outcomes, so kOk has to be turned away before a slot is computed.
 */
#include "export/scrape_report.h"

#include <cstddef>
#include <utility>

namespace ovra::monitor {
namespace {

// The counter slot of a failure; kOk has none.
size_t Slot(QueryOutcome outcome) { return static_cast<size_t>(outcome) - 1; }

}  // namespace

std::string_view FailureReason(QueryOutcome outcome) {
  switch (outcome) {
    case QueryOutcome::kUnreachable:
      return "unreachable";
    case QueryOutcome::kRefused:
      return "refused";
    case QueryOutcome::kMalformed:
      return "malformed";
    case QueryOutcome::kOk:
      break;
  }
  return "none";
}

void ErrorCounts::Count(QueryOutcome outcome) {
  if (outcome != QueryOutcome::kOk) ++by_reason[Slot(outcome)];
}

uint64_t ErrorCounts::Of(QueryOutcome outcome) const {
  return outcome == QueryOutcome::kOk ? 0 : by_reason[Slot(outcome)];
}

DeviceReport ReportDevice(DeviceWindow window, ErrorCounts errors, DeviceIdentity identity) {
  Snapshot newest;
  if (window.outcome == QueryOutcome::kOk) {
    newest = monitor_protocol::NewestSamples(window.cpu, window.memory, window.disk);
  }
  // Must follow the pick above, which reads these samples; the outcome, error and duration stay in
  // the window.
  window.cpu = {};
  window.memory = {};
  window.disk = {};
  return DeviceReport{std::move(window), errors, std::move(identity), newest};
}

}  // namespace ovra::monitor
