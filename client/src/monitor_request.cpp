#include "monitor_request.h"

#include "enums/action.pb.h"

namespace monitor_client {

monitor_virt::MonitorRequest BuildMonitorRequest(Clock clock) {
  monitor_virt::MonitorRequest request;
  request.set_action(enums::action::TYPE_QUERY);
  // The subtraction happens on the signed reading; the field is unsigned.
  request.set_starttimestamp(static_cast<uint64_t>(clock() - kWindowSeconds));
  request.set_endtimestamp(static_cast<uint64_t>(clock()));
  return request;
}

std::vector<char> SerializeMonitorRequest(const monitor_virt::MonitorRequest& request) {
  std::vector<char> bytes(request.ByteSizeLong());
  request.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

}  // namespace monitor_client
