// Where the monitoring query travels: its protocol number and the command
// that carries it; and the topic of the device's live samples.
#ifndef CLIENT_SRC_MONITOR_PROTOCOL_H_
#define CLIENT_SRC_MONITOR_PROTOCOL_H_

#include <cstdint>

namespace monitor_client {

inline constexpr uint16_t kMonitorProt = 504;
inline constexpr uint32_t kMonitorCmdGroup = 0x301;
inline constexpr uint32_t kMonitorCmd = 5;
// Where a device publishes each new round of samples (a MonitorResponse with
// the newest sample of each kind).
inline constexpr char kSampleTopic[] = "monitor_virt/sample";

}  // namespace monitor_client

#endif  // CLIENT_SRC_MONITOR_PROTOCOL_H_
