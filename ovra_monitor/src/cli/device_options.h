// The options every command that talks to devices shares: --device and
// --timeout.
#ifndef OVRA_MONITOR_SRC_CLI_DEVICE_OPTIONS_H_
#define OVRA_MONITOR_SRC_CLI_DEVICE_OPTIONS_H_

#include <chrono>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/device_address.h"

namespace ovra::monitor {

struct DeviceOptions {
  std::vector<std::string> devices = {"127.0.0.1"};
  int timeout_ms = 1000;

  // `many`: --device may be given any number of times.
  void AddTo(CLI::App& command, bool many);
  // The parsed addresses (checked at parse time).
  std::vector<DeviceAddress> Addresses() const;
  std::chrono::milliseconds Timeout() const { return std::chrono::milliseconds(timeout_ms); }
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CLI_DEVICE_OPTIONS_H_
