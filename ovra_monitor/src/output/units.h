// How the tool writes times and sizes for people.
#ifndef OVRA_MONITOR_SRC_OUTPUT_UNITS_H_
#define OVRA_MONITOR_SRC_OUTPUT_UNITS_H_

#include <cstdint>
#include <string>

namespace ovra::monitor {

// Bytes in binary units with one decimal: "512 B", "1.9 GiB".
std::string FormatBytes(double bytes);

// Local time of `seconds` since the epoch, by the strftime `format`.
std::string FormatLocalTime(int64_t seconds, const char* format = "%Y-%m-%d %H:%M:%S");

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_OUTPUT_UNITS_H_
