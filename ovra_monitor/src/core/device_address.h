// Where a device is reached, as the user names it.
#ifndef OVRA_MONITOR_SRC_CORE_DEVICE_ADDRESS_H_
#define OVRA_MONITOR_SRC_CORE_DEVICE_ADDRESS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovra::monitor {

struct DeviceAddress {
  // Numeric IPv4 or a host name, as the user wrote it; a name is resolved
  // to an IPv4 address when the device is asked (core/host_resolver.h).
  std::string host;
  uint16_t port = 0;  // 0: the messaging library's default port
  // "host" or "host:port": what the user wrote, used as the device's label everywhere
  std::string Label() const;
};

// Why `text` is not ADDR or ADDR:PORT (port 1..65535, ADDR numeric IPv4 or a
// host name), in words for a usage error; empty when it is one. The device's
// messaging library takes IPv4 only, so an IPv6 literal is refused with a
// reason of its own.
std::string DeviceAddressError(std::string_view text);

// Whether `host` is a numeric IPv4 address (the four dotted decimals), which
// needs no resolving.
bool IsIpv4Address(const std::string& host);

// nullopt when DeviceAddressError(text) is not empty.
std::optional<DeviceAddress> ParseDeviceAddress(std::string_view text);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEVICE_ADDRESS_H_
