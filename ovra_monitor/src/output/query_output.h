// The results of a window query as text for people, JSON or CSV.
#ifndef OVRA_MONITOR_SRC_OUTPUT_QUERY_OUTPUT_H_
#define OVRA_MONITOR_SRC_OUTPUT_QUERY_OUTPUT_H_

#include <ostream>
#include <span>

#include "core/device_window.h"

namespace ovra::monitor {

// Names and errors may carry a device's bytes: text shows them escaped,
// JSON as valid UTF-8, CSV quoted where needed.

// Per device a heading, then one aligned row per sampled second (more when
// a second has several samples of a kind): local time, CPU % with the CPU
// count, memory and disk used/total; or the error.
void WriteQueryText(std::span<const DeviceWindow> windows, std::ostream& out);

// One document {"devices":[...]}, times in epoch seconds, "error" null or
// the error text.
void WriteQueryJson(std::span<const DeviceWindow> windows, std::ostream& out);

// "device,kind,time,value,total" and one row per sample (CPU: percent and
// CPU count). Errors are not rows.
void WriteQueryCsv(std::span<const DeviceWindow> windows, std::ostream& out);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_OUTPUT_QUERY_OUTPUT_H_
