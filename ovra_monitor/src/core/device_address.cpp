#include "core/device_address.h"

#include <arpa/inet.h>

#include <algorithm>

#include "base/port_number.h"

namespace ovra::monitor {
namespace {

// The most a DNS name may hold, and one of its labels.
constexpr size_t kMaxNameBytes = 253;
constexpr size_t kMaxLabelBytes = 63;

bool IsNameLabel(std::string_view label) {
  return !label.empty() && label.size() <= kMaxLabelBytes && label.front() != '-' &&
         label.back() != '-' && std::all_of(label.begin(), label.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-';
         });
}

// A host name of letters, digits and hyphens in dot-separated labels. One
// made of digits and dots only is a mistyped IPv4 address, which the
// resolver would read in a shorthand form ("1.2.3" as 1.2.0.3).
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > kMaxNameBytes) return false;
  if (host.find_first_not_of("0123456789.") == std::string_view::npos) return false;
  while (true) {
    const size_t dot = host.find('.');
    if (!IsNameLabel(host.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

bool IsIpv6Literal(std::string_view text) {
  return text.starts_with('[') || std::count(text.begin(), text.end(), ':') > 1;
}

}  // namespace

bool IsIpv4Address(const std::string& host) {
  in_addr parsed{};
  // inet_pton takes only the four dotted decimals, no shorthand forms.
  return inet_pton(AF_INET, host.c_str(), &parsed) == 1;
}

std::string DeviceAddress::Label() const {
  return port == 0 ? host : host + ":" + std::to_string(port);
}

std::string DeviceAddressError(std::string_view text) {
  if (IsIpv6Literal(text)) {
    return "is an IPv6 address: the device's messaging library takes IPv4 only";
  }
  return ParseDeviceAddress(text)
             ? std::string()
             : "is not ADDR[:PORT] (numeric IPv4 or host name, port 1-65535)";
}

std::optional<DeviceAddress> ParseDeviceAddress(std::string_view text) {
  if (IsIpv6Literal(text)) return std::nullopt;
  DeviceAddress address;
  const size_t colon = text.find(':');
  address.host = std::string(text.substr(0, colon));
  if (!IsIpv4Address(address.host) && !IsHostName(address.host)) return std::nullopt;
  if (colon != std::string_view::npos) {
    const auto port = ParsePort(text.substr(colon + 1));
    if (!port) return std::nullopt;
    address.port = *port;
  }
  return address;
}

}  // namespace ovra::monitor
