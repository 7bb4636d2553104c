#include "monitor_routes.h"

#include "wire/error_codes.h"

namespace ovra_device {

ServiceHandler MonitorRoutes(const MonitorService& service) {
  namespace wire = libwyx::wire;
  return [&service](const ServiceCall& call) {
    ServiceReply reply;
    if (call.prot != kMonitorProt) {
      reply.status = wire::kErrSvcInvalidService;
    } else if (call.cmd_group != kMonitorCmdGroup) {
      reply.status = wire::kErrL7UnknownCmdGroup;
    } else if (call.cmd != kMonitorQueryCmd) {
      reply.status = wire::kErrL7UnknownCmd;
    } else {
      reply.payload = service.Answer(call.payload);
    }
    return reply;
  };
}

}  // namespace ovra_device
