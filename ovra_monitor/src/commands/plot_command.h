// ovra-monitor plot: a picture of a window of samples, as an SVG file.
#ifndef OVRA_MONITOR_SRC_COMMANDS_PLOT_COMMAND_H_
#define OVRA_MONITOR_SRC_COMMANDS_PLOT_COMMAND_H_

#include <CLI/CLI.hpp>

namespace ovra::monitor {

// Adds the command; when it runs, `exit_status` receives the worst query
// outcome, or kExitCannotWrite when the file could not be written.
void AddPlotCommand(CLI::App& app, int& exit_status);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_COMMANDS_PLOT_COMMAND_H_
