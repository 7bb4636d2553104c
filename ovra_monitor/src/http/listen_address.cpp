#include "http/listen_address.h"

#include "base/port_number.h"

namespace ovra::monitor {

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // ":PORT" is every interface, as Prometheus's exporters take it.
  const std::string_view host = colon == 0 ? "0.0.0.0" : text.substr(0, colon);
  if (host.find(':') != std::string_view::npos) return std::nullopt;
  // Port 0 asks for any free port.
  const std::optional<uint16_t> port = ParsePort(text.substr(colon + 1), 0);
  if (!port) return std::nullopt;
  return ListenAddress{std::string(host), *port};
}

bool IsLoopbackHost(std::string_view host) {
  return host == "localhost" || host.starts_with("127.");
}

}  // namespace ovra::monitor
