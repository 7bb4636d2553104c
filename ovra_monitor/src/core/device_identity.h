// What a device says of itself: its identifier as people read it, and what
// a scan reports of it. The tool's one reading of both, so that a device
// looks the same in a query, a scan and the exporter.
#ifndef OVRA_MONITOR_SRC_CORE_DEVICE_IDENTITY_H_
#define OVRA_MONITOR_SRC_CORE_DEVICE_IDENTITY_H_

#include <string>

#include "core/device_address.h"
#include "libwyx.h"

namespace ovra::monitor {

// The identifier as devices show it: "aa:bb:cc:dd:ee:ff".
std::string FormatDeviceId(const _WyxDeviceId& id);

// One device a scan found.
struct FoundDevice {
  DeviceAddress address;  // the numeric host and the port it answered from
  std::string id;         // "aa:bb:cc:dd:ee:ff"
  std::string name;       // the device's own bytes, not escaped
};

// What the library reported: its text fields end at their first NUL, or at
// their size when the device filled them.
FoundDevice FoundDeviceOf(const _WyxDevice& device);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEVICE_IDENTITY_H_
