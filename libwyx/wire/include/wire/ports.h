// Where a device listens. A device serves request/reply exchanges on its
// port and pushes publications and router events on the port after it.

#ifndef LIBWYX_WIRE_PORTS_H_
#define LIBWYX_WIRE_PORTS_H_

#include <cstdint>
#include <string>

namespace libwyx::wire {

inline constexpr uint16_t kDefaultPort = 50504;

inline constexpr uint16_t EventPort(uint16_t port) {
  return static_cast<uint16_t>(port + 1);
}

// "tcp://host:port", the form the transport dials and listens on.
inline std::string TcpUrl(const std::string& host, uint16_t port) {
  return "tcp://" + host + ":" + std::to_string(port);
}

}  // namespace libwyx::wire

#endif  // LIBWYX_WIRE_PORTS_H_
