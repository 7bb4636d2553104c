// ovra-monitor query: one window of samples from one or more devices.
#ifndef OVRA_MONITOR_SRC_COMMANDS_QUERY_COMMAND_H_
#define OVRA_MONITOR_SRC_COMMANDS_QUERY_COMMAND_H_

#include <CLI/CLI.hpp>

namespace ovra::monitor {

// Adds the command; when it runs, `exit_status` receives the worst outcome.
void AddQueryCommand(CLI::App& app, int& exit_status);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_COMMANDS_QUERY_COMMAND_H_
