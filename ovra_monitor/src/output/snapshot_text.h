// One snapshot of a device as a line of text or of JSON, for a watch whose
// output is not a terminal.
#ifndef OVRA_MONITOR_SRC_OUTPUT_SNAPSHOT_TEXT_H_
#define OVRA_MONITOR_SRC_OUTPUT_SNAPSHOT_TEXT_H_

#include <optional>
#include <string>

#include "core/device_window.h"

namespace ovra::monitor {

// A plain line for one snapshot: local time, device, CPU, memory and disk.
std::string SnapshotLine(const std::string& device, const Snapshot& snapshot);
// The same as one JSON object on one line.
std::string SnapshotJson(const std::string& device, const Snapshot& snapshot);

// "12.5 % of 8 CPUs", or "-" without a sample.
std::string CpuText(const std::optional<CpuSample>& cpu);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_OUTPUT_SNAPSHOT_TEXT_H_
