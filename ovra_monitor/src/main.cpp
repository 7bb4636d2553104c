// ovra-monitor: the monitoring query as an everyday tool. Each command lives
// in its own files and registers itself here.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli/usage.h"
#include "commands/plot_command.h"
#include "commands/query_command.h"
#include "commands/scan_command.h"
#include "commands/top_command.h"
#include "commands/watch_command.h"
#include "export/export_command.h"
#include "logger/vog.h"

int main(int argc, char** argv) {
  // The wrapper's refusal records go to standard error: standard output
  // carries only the command's own output, for pipelines.
  vog::Vogger::SetConsoleFd(STDERR_FILENO);

  CLI::App app("ovra-monitor: resource usage of devices that answer the monitoring query",
               "ovra-monitor");
  app.set_version_flag("--version", "ovra-monitor " OVRA_MONITOR_VERSION);
  app.require_subcommand(1);

  int exit_status = 0;
  ovra::monitor::AddQueryCommand(app, exit_status);
  ovra::monitor::AddWatchCommand(app, exit_status);
  ovra::monitor::AddTopCommand(app, exit_status);
  ovra::monitor::AddPlotCommand(app, exit_status);
  ovra::monitor::AddScanCommand(app, exit_status);
  ovra::monitor::AddExportCommand(app, exit_status);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return ovra::monitor::ExitForParseError(app, error);
  }
  return exit_status;
}
