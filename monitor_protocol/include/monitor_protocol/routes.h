// Where the monitoring query travels: its protocol number and the command
// that carries it; and the topic of the device's live samples. Both sides of
// the wire, the programs that ask and the device that answers, take them
// from here.
#ifndef MONITOR_PROTOCOL_ROUTES_H_
#define MONITOR_PROTOCOL_ROUTES_H_

#include <cstdint>

namespace monitor_protocol {

inline constexpr uint16_t kMonitorProt = 504;
inline constexpr uint32_t kMonitorCmdGroup = 0x301;
inline constexpr uint32_t kMonitorCmd = 5;
// Where a device publishes each new round of samples (a MonitorResponse with
// the newest sample of each kind), with kMonitorCmdGroup and kMonitorCmd; the
// same bytes go out as a router event of kMonitorProt.
inline constexpr char kSampleTopic[] = "monitor_virt/sample";

}  // namespace monitor_protocol

#endif  // MONITOR_PROTOCOL_ROUTES_H_
