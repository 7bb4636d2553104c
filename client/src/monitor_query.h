// One run of the monitor query client: ask the device's monitoring service for
// the last two minutes of resource usage and print what comes back.
#ifndef CLIENT_SRC_MONITOR_QUERY_H_
#define CLIENT_SRC_MONITOR_QUERY_H_

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "libwyx.h"
#include "monitor_protocol/monitor_request.h"
#include "pause.h"

namespace monitor_client {

// The fixed working values of a query (the protocol's are in
// monitor_protocol/routes.h).
inline constexpr char kDeviceAddress[] = "127.0.0.1";
inline constexpr int kTimeoutMs = 1000;
inline constexpr size_t kReceiveBufferSize = 10000;

// Exit statuses of a run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitInitFailed = 1;

using Pause = void (*)();

// Connects to the device at the loopback address, sends one query built from
// `clock`, prints the separator and the answer's samples on `out`, calls
// `pause` and returns kExitOk. When no connection instance can be created it
// prints "init failed" and returns kExitInitFailed at once, without the pause.
// Refusals of the messaging library are the wrapper's to log.
int RunMonitorQuery(ConnectCallback connect_callback,
                    RouterEventCallback router_event_callback, std::ostream& out,
                    monitor_protocol::Clock clock, Pause pause = PauseBeforeExit);

}  // namespace monitor_client

#endif  // CLIENT_SRC_MONITOR_QUERY_H_
