// Which service request the stand-in device serves: the monitoring query, on
// its route of monitor_protocol/routes.h. Anything else is refused with the
// code that names what is unknown: the protocol number
// (ERR_SVC_INVALIDSERVICE), the command group (ERR_L7_UNKNOWNCMDGROUP) or the
// command (ERR_L7_UNKNOWNCMD).

#ifndef OVRA_DEVICE_SRC_MONITOR_ROUTES_H_
#define OVRA_DEVICE_SRC_MONITOR_ROUTES_H_

#include "device_server.h"
#include "monitor/monitor_service.h"

namespace ovra_device {

// `service` must outlive the handler.
ServiceHandler MonitorRoutes(const MonitorService& service);

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_MONITOR_ROUTES_H_
