/*
 * Turns address text into an Endpoint and an Endpoint into the URLs for requests and events.
 * ParseEndpoint starts from the default port and replaces it when the text names one.
 */
#include "library/endpoint.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>

#include "wire/ports.h"

namespace libwyx {
namespace {

// The whole text must be a number: "80x" stops before the end and an empty text has no digits, so
// both give nothing.
std::optional<long> ParsePort(std::string_view text) {
  long port = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, port);
  if (ec != std::errc() || ptr != end || !IsUsablePort(port)) return std::nullopt;
  return port;
}

}  // namespace

std::string Endpoint::RequestUrl() const { return wire::TcpUrl(host, port); }

std::string Endpoint::EventUrl() const { return wire::TcpUrl(host, wire::EventPort(port)); }

// 65535 is excluded because the device also takes the following port; the highest usable one is
// 65534.
bool IsUsablePort(long port) { return port > 0 && port < 65535; }

uint16_t DefaultPort() {
  const char* text = std::getenv("LIBWYX_PORT");
  if (text != nullptr) {
    if (const auto port = ParsePort(text)) return static_cast<uint16_t>(*port);
  }
  return wire::kDefaultPort;
}

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  std::string_view host = text;
  uint16_t port = DefaultPort();
  if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    const auto parsed = ParsePort(text.substr(colon + 1));
    if (!parsed) return std::nullopt;
    host = text.substr(0, colon);
    port = static_cast<uint16_t>(*parsed);
  }
  // inet_pton does not resolve names, so this one is replaced by its address first.
  if (host == "localhost") host = "127.0.0.1";
  const std::string host_text(host);
  in_addr address{};
  if (inet_pton(AF_INET, host_text.c_str(), &address) != 1) return std::nullopt;
  return Endpoint{host_text, port};
}

}  // namespace libwyx
