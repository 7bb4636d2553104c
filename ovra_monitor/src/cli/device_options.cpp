#include "cli/device_options.h"

namespace ovra::monitor {

void DeviceOptions::AddTo(CLI::App& command, bool many) {
  auto* device = command
                     .add_option("--device", devices,
                                 many ? "device ADDR[:PORT] (numeric IPv4 or host name); repeat "
                                        "for several devices, queried at once"
                                      : "device ADDR[:PORT] (numeric IPv4 or host name)")
                     ->capture_default_str()
                     ->check([](const std::string& text) {
                       const std::string error = DeviceAddressError(text);
                       return error.empty() ? error : "'" + text + "' " + error;
                     });
  if (!many) device->expected(1);
  command.add_option("--timeout", timeout_ms, "milliseconds to wait for a device")
      ->capture_default_str()
      ->check(CLI::Range(1, 3'600'000));
}

std::vector<DeviceAddress> DeviceOptions::Addresses() const {
  std::vector<DeviceAddress> addresses;
  for (const std::string& text : devices) addresses.push_back(*ParseDeviceAddress(text));
  return addresses;
}

}  // namespace ovra::monitor
