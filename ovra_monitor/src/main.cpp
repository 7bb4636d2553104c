// ovra-monitor: the monitoring query as an everyday tool. Each command lives
// in its own files and registers itself here.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "base/service_log.h"
#include "base/standard_descriptors.h"
#include "cli/library_environment.h"
#include "cli/log_console.h"
#include "cli/usage.h"
#include "commands/export_command.h"
#include "commands/plot_command.h"
#include "commands/query_command.h"
#include "commands/scan_command.h"
#include "commands/top_command.h"
#include "commands/watch_command.h"
#include "core/descriptor_budget.h"
#include "logger/vog.h"

namespace {

// Parses the command line and runs the command it names.
int Run(int argc, char** argv) {
  CLI::App app("ovra-monitor: resource usage of devices that answer the monitoring query",
               "ovra-monitor");
  app.set_version_flag("--version", "ovra-monitor " OVRA_MONITOR_VERSION);
  app.require_subcommand(1);
  // Inherited by the commands: -v is taken after the command's name too.
  app.fallthrough();
  // Runs before the command does.
  app.add_flag_callback("-v,--verbose", [] { ovra::monitor::SetVerbose(true); },
                        "also write the messaging wrapper's log records to standard error");

  // After the command line parsed (help and version need no library) and
  // before the command runs.
  app.parse_complete_callback(ovra::monitor::CheckLibraryEnvironment);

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

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file: a standard output closed by the caller
  // stays closed to the command's writes (74) and lends its number to none.
  if (const ovra::Result<void> held = ovra::HoldStandardDescriptors(); !held.ok()) {
    ovra::monitor::PrintError(held.error());
    return ovra::monitor::kExitSoftware;
  }
  // A reader that goes away (`| head -1`) shows as EPIPE from the write,
  // which ends a command quietly, rather than as a signal that ends it
  // wherever it is.
  signal(SIGPIPE, SIG_IGN);
  // The wrapper's records go to standard error and the system log only with
  // --verbose: standard output carries only the command's own output, for
  // pipelines, and the system log nothing a person did not ask for.
  ovra::monitor::SetVerbose(false);
  // Colour is for a person at a terminal who has not asked for none, by the
  // same rule as the services' lines.
  vog::Vogger::SetConsoleColor(ovra::ServiceLogOutputs(STDERR_FILENO).colour);
  // Devices are asked many at once, each on sockets of its own.
  ovra::monitor::RaiseDescriptorLimit();

  int status = 0;
  try {
    status = Run(argc, argv);
  } catch (const std::exception& error) {
    ovra::monitor::PrintError(std::string("internal error: ") + error.what());
    return ovra::monitor::kExitSoftware;
  } catch (...) {
    ovra::monitor::PrintError("internal error");
    return ovra::monitor::kExitSoftware;
  }
  // What the command line library wrote (help, version) was buffered.
  std::cout.flush();
  if (std::cout) return status;
  return ovra::monitor::ExitAfterWrite(errno != 0 ? errno : EIO, ovra::monitor::kStandardOutput,
                                       status);
}
