// `ovra-monitor export`: the devices' newest samples for Prometheus.
#ifndef OVRA_MONITOR_SRC_COMMANDS_EXPORT_COMMAND_H_
#define OVRA_MONITOR_SRC_COMMANDS_EXPORT_COMMAND_H_

#include <CLI/CLI.hpp>

namespace ovra::monitor {

// Registers the command; when it runs, its exit status goes to `exit_status`.
void AddExportCommand(CLI::App& app, int& exit_status);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_COMMANDS_EXPORT_COMMAND_H_
