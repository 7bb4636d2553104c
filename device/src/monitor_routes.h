// Which service request the stand-in device serves: the monitoring query
// (protocol 504, cmdGroup 0x301, cmd 5). Anything else is refused with the
// code that names what is unknown: the protocol number
// (ERR_SVC_INVALIDSERVICE), the command group (ERR_L7_UNKNOWNCMDGROUP) or the
// command (ERR_L7_UNKNOWNCMD).

#ifndef OVRA_DEVICE_SRC_MONITOR_ROUTES_H_
#define OVRA_DEVICE_SRC_MONITOR_ROUTES_H_

#include <cstdint>

#include "device_server.h"
#include "monitor/monitor_service.h"

namespace ovra_device {

inline constexpr uint16_t kMonitorProt = 504;
inline constexpr uint32_t kMonitorCmdGroup = 0x301;
inline constexpr uint32_t kMonitorQueryCmd = 5;
// Where each new sample is published, with cmdGroup 0x301 and cmd 5; it also
// goes out as a router event of protocol 504.
inline constexpr char kSampleTopic[] = "monitor_virt/sample";

// `service` must outlive the handler.
ServiceHandler MonitorRoutes(const MonitorService& service);

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_MONITOR_ROUTES_H_
