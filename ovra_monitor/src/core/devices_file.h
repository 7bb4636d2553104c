// The devices file: one ADDR[:PORT] a line; blank lines and everything from a
// '#' to the end of its line are ignored. Every command that asks devices
// reads it (--devices-file); the exporter reads it again on SIGHUP.
#ifndef OVRA_MONITOR_SRC_CORE_DEVICES_FILE_H_
#define OVRA_MONITOR_SRC_CORE_DEVICES_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/device_address.h"

namespace ovra::monitor {

// Bounds on what a file can make a command hold and ask.
inline constexpr size_t kMaxDevicesFileBytes = 1 << 20;
inline constexpr size_t kMaxDevicesInFile = 1024;

// The devices in file order, each label once. A file with any bad line is
// an error as a whole (naming the first bad line), so that a half-edited
// file never silently drops devices.
Result<std::vector<DeviceAddress>> ParseDevicesFile(std::string_view text);

// Reads only a regular file of at most kMaxDevicesFileBytes: the file is
// opened without blocking and checked before it is read, so that a FIFO, a
// device or a directory in its place is refused at once and never stalls
// the caller (the exporter's signal handling among them).
Result<std::vector<DeviceAddress>> ReadDevicesFile(const std::string& path);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEVICES_FILE_H_
