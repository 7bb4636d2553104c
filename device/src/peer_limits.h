// What the device allows its peers to hold (see PeerGuard).

#ifndef OVRA_DEVICE_SRC_PEER_LIMITS_H_
#define OVRA_DEVICE_SRC_PEER_LIMITS_H_

#include <chrono>

namespace ovra_device {

struct PeerLimits {
  // Connections at once, over the request and the event port.
  int max_connections = 128;
  // A request connection that completes no request for this long is closed.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(120);
  // A connection that has not done its handshake this long after it was
  // accepted is closed.
  std::chrono::milliseconds handshake_timeout = std::chrono::seconds(5);
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_PEER_LIMITS_H_
