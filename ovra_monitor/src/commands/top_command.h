// ovra-monitor top: the fleet's live table, one row per device.
#ifndef OVRA_MONITOR_SRC_COMMANDS_TOP_COMMAND_H_
#define OVRA_MONITOR_SRC_COMMANDS_TOP_COMMAND_H_

#include <CLI/CLI.hpp>

namespace ovra::monitor {

// Adds the command; when it runs, `exit_status` receives 0 once a live table
// was asked to end (q, Ctrl-C, a signal), or the query's status (the worst
// outcome) for a single table.
void AddTopCommand(CLI::App& app, int& exit_status);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_COMMANDS_TOP_COMMAND_H_
