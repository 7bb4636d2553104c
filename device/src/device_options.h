// The command line of monitor-device.

#ifndef OVRA_DEVICE_SRC_DEVICE_OPTIONS_H_
#define OVRA_DEVICE_SRC_DEVICE_OPTIONS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "logger/utils.h"
#include "peer_limits.h"
#include "wire/identity.h"

namespace ovra_device {

struct DeviceOptions {
  bool help = false;
  std::string bind = "127.0.0.1";
  uint16_t port = 0;  // set from LIBWYX_PORT or the library's default
  std::chrono::seconds interval{1};
  std::chrono::seconds history{600};
  std::chrono::seconds prefill{0};  // synthetic samplings before the start
  std::string disk = "/";
  std::optional<libwyx::wire::DeviceId> id;  // DefaultDeviceId() if unset
  std::string name = "monitor-device";
  PeerLimits peers;
  vog::VogLevel log_level = vog::INFO;
};

// `args` without the program name; the error says which option is wrong.
ovra::Result<DeviceOptions> ParseDeviceOptions(const std::vector<std::string>& args);

std::string DeviceUsage();

// The identifier of a device started without --id: derived from the host
// name, the bind address and the port, so that devices on one host differ
// whether they share a port on several addresses or an address on several
// ports.
libwyx::wire::DeviceId DefaultDeviceId(const DeviceOptions& options);

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_DEVICE_OPTIONS_H_
