// ovra-monitor watch: live samples through the device's publications.
#ifndef OVRA_MONITOR_SRC_COMMANDS_WATCH_COMMAND_H_
#define OVRA_MONITOR_SRC_COMMANDS_WATCH_COMMAND_H_

#include <CLI/CLI.hpp>

namespace ovra::monitor {

// Adds the command; when it runs, `exit_status` receives 0 once the watch
// was asked to end (q, Ctrl-C, a signal, or --samples reached).
void AddWatchCommand(CLI::App& app, int& exit_status);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_COMMANDS_WATCH_COMMAND_H_
