// The devices file: one ADDR[:PORT] a line; blank lines and everything from a
// '#' to the end of its line are ignored.
#ifndef OVRA_MONITOR_SRC_EXPORT_DEVICES_FILE_H_
#define OVRA_MONITOR_SRC_EXPORT_DEVICES_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_address.h"

namespace ovra::monitor {

// Bounds on what a file can make the exporter hold and ask.
inline constexpr size_t kMaxDevicesFileBytes = 1 << 20;
inline constexpr size_t kMaxDevicesInFile = 1024;

struct DevicesFile {
  std::vector<DeviceAddress> devices;  // in file order, each label once
  std::string error;                   // empty when every line was understood
};

// A file with any bad line is an error as a whole (naming the first bad
// line), so that a half-edited file never silently drops devices.
DevicesFile ParseDevicesFile(std::string_view text);
DevicesFile ReadDevicesFile(const std::string& path);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_DEVICES_FILE_H_
