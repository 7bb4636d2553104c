/*
 * Splits "HOST:PORT" text into a host and a numeric port, and tells by spelling alone whether a
 * host is loopback.
 */
#include "export/listen_address.h"

#include <charconv>

namespace ovra::monitor {

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  if (host.find(':') != std::string_view::npos) return std::nullopt;
  unsigned port = 0;
  const char* end = port_text.data() + port_text.size();
  const auto [ptr, ec] = std::from_chars(port_text.data(), end, port);
  // `from_chars` stops at the first character that is no digit, so `ptr != end` refuses "80x";
  // port 0 passes and 65536 does not.
  if (port_text.empty() || ec != std::errc() || ptr != end || port > 65535) return std::nullopt;
  return ListenAddress{std::string(host), static_cast<uint16_t>(port)};
}

bool IsLoopbackHost(std::string_view host) {
  return host == "localhost" || host.starts_with("127.");
}

}  // namespace ovra::monitor
