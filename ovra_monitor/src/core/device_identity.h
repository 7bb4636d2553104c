// What a device says of itself: its identifier as people read it. The
// tool's one reading of it, so that a device looks the same everywhere.
#ifndef OVRA_MONITOR_SRC_CORE_DEVICE_IDENTITY_H_
#define OVRA_MONITOR_SRC_CORE_DEVICE_IDENTITY_H_

#include <string>

#include "libwyx.h"

namespace ovra::monitor {

// The identifier as devices show it: "aa:bb:cc:dd:ee:ff".
std::string FormatDeviceId(const _WyxDeviceId& id);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEVICE_IDENTITY_H_
