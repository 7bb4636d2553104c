// ovra-monitor scan: the devices that answer a scan.
#ifndef OVRA_MONITOR_SRC_COMMANDS_SCAN_COMMAND_H_
#define OVRA_MONITOR_SRC_COMMANDS_SCAN_COMMAND_H_

#include <CLI/CLI.hpp>

namespace ovra::monitor {

// Adds the command; when it runs, `exit_status` receives 0, or 1 when the
// scan could not start.
void AddScanCommand(CLI::App& app, int& exit_status);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_COMMANDS_SCAN_COMMAND_H_
