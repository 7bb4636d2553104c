// The exporter's listening socket, made here rather than by the HTTP library
// so that a port in use is one clear error, no second process ever shares
// the port (no SO_REUSEPORT), the backlog holds a burst of connections, and
// the socket outlives a restart of the server on it.
#ifndef OVRA_MONITOR_SRC_HTTP_LISTEN_SOCKET_H_
#define OVRA_MONITOR_SRC_HTTP_LISTEN_SOCKET_H_

#include "base/result.h"
#include "base/unique_fd.h"
#include "http/listen_address.h"

namespace ovra::monitor {

inline constexpr int kListenBacklog = 512;

struct ListenSocket {
  UniqueFd fd;   // listening, non-blocking
  int port = 0;  // the port bound (the free one chosen for port 0)
};

// The error reads e.g. "cannot listen on 127.0.0.1:9464: address already in use".
Result<ListenSocket> OpenListenSocket(const ListenAddress& address);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_LISTEN_SOCKET_H_
