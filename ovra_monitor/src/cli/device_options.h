// The options every command that talks to devices shares: --device,
// --devices-file and --timeout.
#ifndef OVRA_MONITOR_SRC_CLI_DEVICE_OPTIONS_H_
#define OVRA_MONITOR_SRC_CLI_DEVICE_OPTIONS_H_

#include <chrono>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/device_address.h"

namespace ovra::monitor {

// The device asked when none is named.
inline constexpr char kDefaultDevice[] = "127.0.0.1";

struct DeviceOptions {
  std::vector<std::string> devices;
  std::string devices_file;  // empty: none
  int timeout_ms = 1000;

  // `many`: --device may be given any number of times, and --devices-file
  // adds the devices of a file. `default_device`: the help shows
  // kDefaultDevice as --device's default (a command that starts with no
  // device passes false).
  void AddTo(CLI::App& command, bool many, bool default_device = true);
  // The devices named by --device, then those of the devices file, each
  // label once, in the order first named; kDefaultDevice when neither is
  // given. Throws CLI::ValidationError naming --devices-file when the file
  // cannot be read, has a bad line or names no device.
  std::vector<DeviceAddress> Addresses() const;
  // Only those named by --device, each label once.
  std::vector<DeviceAddress> NamedAddresses() const;
  std::chrono::milliseconds Timeout() const { return std::chrono::milliseconds(timeout_ms); }
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CLI_DEVICE_OPTIONS_H_
