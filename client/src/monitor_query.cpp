#include "monitor_query.h"

#include <memory>
#include <string>
#include <vector>

#include "answer_printer.h"
#include "monitor_protocol/routes.h"
#include "virt_vm/monitor_virt.pb.h"
#include "wyx/wyx_client.h"

namespace monitor_client {

using tallix::ovra_service::Wyx;
using tallix::ovra_service::WyxClient;
using tallix::ovra_service::WyxClientParam;
using tallix::ovra_service::WyxData;

// The client is declared first, so it is destroyed last: the answer and its
// buffer go first, and the client's destructor then releases the connection
// instance as the run's last step.
int RunMonitorQuery(ConnectCallback connect_callback,
                    RouterEventCallback router_event_callback, std::ostream& out,
                    monitor_protocol::Clock clock, Pause pause) {
  WyxClient client(WyxClientParam{.connectCallback = connect_callback,
                                  .routerEventCallback = router_event_callback,
                                  .prot = monitor_protocol::kMonitorProt});

  const monitor_virt::MonitorRequest request = monitor_protocol::BuildMonitorRequest(clock);
  const std::vector<char> serialized = monitor_protocol::SerializeMonitorRequest(request);

  // The outcome of the lookup is not looked at: a refusal is logged by the
  // wrapper, and instance creation below decides whether the run goes on.
  std::shared_ptr<_WyxDeviceId> device_id =
      client.GetRemoteDeviceId(std::string(kDeviceAddress), kTimeoutMs);
  if (client.CreateInstanceEx(device_id, Wyx::TransferType::kDefault,
                              kTimeoutMs, nullptr) == nullptr) {
    out << "init failed" << std::endl;
    return kExitInitFailed;
  }

  // A failed send is logged by the wrapper; the answer is waited for anyway.
  client.SyncSend(WyxData{.cmdGroup = monitor_protocol::kMonitorCmdGroup,
                          .cmd = monitor_protocol::kMonitorCmd,
                          .payload = std::string(serialized.begin(), serialized.end())},
                  kTimeoutMs);

  monitor_virt::MonitorResponse response;
  std::vector<char> buffer(kReceiveBufferSize);
  const int32_t count = client.SyncRecv(buffer, kTimeoutMs);
  PrintAnswer(buffer, count, response, out);

  pause();
  return kExitOk;
}

}  // namespace monitor_client
