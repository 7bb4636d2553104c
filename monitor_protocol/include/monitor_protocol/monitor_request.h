// The query that asks the monitoring service for the recent past.
#ifndef MONITOR_PROTOCOL_MONITOR_REQUEST_H_
#define MONITOR_PROTOCOL_MONITOR_REQUEST_H_

#include <cstdint>
#include <vector>

#include "virt_vm/monitor_virt.pb.h"

namespace monitor_protocol {

// A source of seconds since the Unix epoch (getCurrentTimestamp in monitor-client).
using Clock = int64_t (*)();

// How far back BuildMonitorRequest reaches.
inline constexpr int64_t kWindowSeconds = 120;

// A TYPE_QUERY request for the window that ends now. The clock is read twice,
// for the start first, so a second boundary between the reads widens the
// window to 121 seconds rather than narrowing it.
monitor_virt::MonitorRequest BuildMonitorRequest(Clock clock);

// A TYPE_QUERY request for the samples stamped from `start` to `end`, both
// included, in seconds since the Unix epoch. The signed values are stored in
// the unsigned fields as they are.
monitor_virt::MonitorRequest BuildWindowRequest(int64_t start, int64_t end);

// The request's wire bytes, exactly ByteSizeLong() of them.
std::vector<char> SerializeMonitorRequest(const monitor_virt::MonitorRequest& request);

}  // namespace monitor_protocol

#endif  // MONITOR_PROTOCOL_MONITOR_REQUEST_H_
