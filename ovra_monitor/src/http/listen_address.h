// The exporter's HOST:PORT to listen on.
#ifndef OVRA_MONITOR_SRC_HTTP_LISTEN_ADDRESS_H_
#define OVRA_MONITOR_SRC_HTTP_LISTEN_ADDRESS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovra::monitor {

inline constexpr char kDefaultListen[] = "127.0.0.1:9464";

struct ListenAddress {
  std::string host;   // a numeric IPv4 address or a host name
  uint16_t port = 0;  // 0: any free port
};

// nullopt for anything but HOST:PORT or :PORT (every interface, host
// "0.0.0.0") with a port from 0 to 65535.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// Whether `host` is a loopback address (127.0.0.0/8 or "localhost").
bool IsLoopbackHost(std::string_view host);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_LISTEN_ADDRESS_H_
