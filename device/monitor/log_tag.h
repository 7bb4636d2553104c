// The tag of the monitoring library's log records.

#ifndef OVRA_DEVICE_MONITOR_LOG_TAG_H_
#define OVRA_DEVICE_MONITOR_LOG_TAG_H_

namespace ovra_device {

inline constexpr char kMonitorLogTag[] = "ovra.device.monitor";

}  // namespace ovra_device

#endif  // OVRA_DEVICE_MONITOR_LOG_TAG_H_
