/*
 * Builds the handler that passes a request's payload to the monitoring service once protocol
 * number, command group and command all match.
 */
#include "monitor_routes.h"

#include "monitor_protocol/routes.h"
#include "wire/error_codes.h"

namespace ovra_device {

ServiceHandler MonitorRoutes(const MonitorService& service) {
  namespace wire = libwyx::wire;
  return [&service](const ServiceCall& call) {
    ServiceReply reply;
    // Checked from the outside in; the first mismatch alone decides the status.
    if (call.prot != monitor_protocol::kMonitorProt) {
      reply.status = wire::kErrSvcInvalidService;
    } else if (call.cmd_group != monitor_protocol::kMonitorCmdGroup) {
      reply.status = wire::kErrL7UnknownCmdGroup;
    } else if (call.cmd != monitor_protocol::kMonitorCmd) {
      reply.status = wire::kErrL7UnknownCmd;
    } else {
      reply.payload = service.Answer(call.payload);
    }
    return reply;
  };
}

}  // namespace ovra_device
