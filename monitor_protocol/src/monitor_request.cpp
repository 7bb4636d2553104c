#include "monitor_protocol/monitor_request.h"

#include "enums/action.pb.h"

namespace monitor_protocol {

monitor_virt::MonitorRequest BuildMonitorRequest(Clock clock) {
  // Two statements, so that the start is read first. The subtraction happens
  // on the signed reading.
  const int64_t start = clock() - kWindowSeconds;
  return BuildWindowRequest(start, clock());
}

monitor_virt::MonitorRequest BuildWindowRequest(int64_t start, int64_t end) {
  monitor_virt::MonitorRequest request;
  request.set_action(enums::action::TYPE_QUERY);
  request.set_starttimestamp(static_cast<uint64_t>(start));
  request.set_endtimestamp(static_cast<uint64_t>(end));
  return request;
}

std::vector<char> SerializeMonitorRequest(const monitor_virt::MonitorRequest& request) {
  std::vector<char> bytes(request.ByteSizeLong());
  request.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

}  // namespace monitor_protocol
