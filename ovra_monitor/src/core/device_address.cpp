#include "core/device_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace ovra::monitor {
namespace {

bool IsHost(const std::string& host) {
  in_addr parsed{};
  // inet_pton takes only the four dotted decimals, no shorthand forms.
  return host == "localhost" || inet_pton(AF_INET, host.c_str(), &parsed) == 1;
}

std::optional<uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

std::string DeviceAddress::Label() const {
  return port == 0 ? host : host + ":" + std::to_string(port);
}

std::optional<DeviceAddress> ParseDeviceAddress(std::string_view text) {
  DeviceAddress address;
  const size_t colon = text.find(':');
  address.host = std::string(text.substr(0, colon));
  if (!IsHost(address.host)) return std::nullopt;
  if (colon != std::string_view::npos) {
    const auto port = ParsePort(text.substr(colon + 1));
    if (!port) return std::nullopt;
    address.port = *port;
  }
  return address;
}

}  // namespace ovra::monitor
