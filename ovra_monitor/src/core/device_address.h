// Where a device is reached, as the user names it.
#ifndef OVRA_MONITOR_SRC_CORE_DEVICE_ADDRESS_H_
#define OVRA_MONITOR_SRC_CORE_DEVICE_ADDRESS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovra::monitor {

struct DeviceAddress {
  std::string host;   // numeric IPv4 or "localhost", as the library takes it
  uint16_t port = 0;  // 0: the messaging library's default port
  // "host" or "host:port": what the user wrote, used as the device's label everywhere
  std::string Label() const;
};

// nullopt for anything that is not ADDR or ADDR:PORT (port 1..65535)
std::optional<DeviceAddress> ParseDeviceAddress(std::string_view text);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEVICE_ADDRESS_H_
