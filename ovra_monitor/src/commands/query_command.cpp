/*
 * Fetches one window of samples per device and prints it as text, JSON or CSV. RunQuery resolves
 * the window and the addresses, queries the devices, formats the answers in memory and writes them
 * out at the end. The worst outcome among the devices becomes the exit status unless the write
 * itself fails.
 */
#include "commands/query_command.h"

#include <unistd.h>

#include <ctime>
#include <memory>
#include <sstream>

#include "cli/device_options.h"
#include "cli/time_window.h"
#include "cli/usage.h"
#include "core/device_query.h"
#include "output/output_write.h"
#include "output/query_output.h"

namespace ovra::monitor {
namespace {

struct QueryOptions {
  DeviceOptions devices;
  TimeWindowOptions window;
  std::string format = "text";
};

int RunQuery(const QueryOptions& options) {
  const auto [from, to] = options.window.Resolve(std::time(nullptr));
  const std::vector<DeviceAddress> addresses = options.devices.Addresses();
  const std::vector<DeviceWindow> windows =
      QueryDevices(addresses, from, to, options.devices.Timeout());
  // Gathered whole before writing, so that a single WriteAll gives the one error code
  // ExitAfterWrite needs.
  std::ostringstream out;
  if (options.format == "json") {
    WriteQueryJson(windows, out);
  } else if (options.format == "csv") {
    WriteQueryCsv(windows, out);
  } else {
    WriteQueryText(windows, out);
  }
  // Complaints go to standard error, so JSON or CSV piped from standard output stays parseable
  // when a device fails.
  ReportDevices(windows);
  return ExitAfterWrite(WriteAll(STDOUT_FILENO, out.view()), kStandardOutput,
                        ExitStatus(WorstOutcome(windows)));
}

}  // namespace

void AddQueryCommand(CLI::App& app, int& exit_status) {
  // The callback's copy of this pointer keeps the options alive for the parse that fills them.
  auto options = std::make_shared<QueryOptions>();
  CLI::App* command = app.add_subcommand(
      "query",
      "one window of samples from each device; exit status 0 all answered, 1 a device could "
      "not be reached, 2 a device refused, 3 an answer did not parse (the worst wins)");
  options->devices.AddTo(*command, /*many=*/true);
  options->window.AddTo(*command, "120s");
  command->add_option("--format", options->format, "text, json or csv")
      ->capture_default_str()
      ->check(CLI::IsMember({"text", "json", "csv"}));
  command->callback([options, &exit_status] { exit_status = RunQuery(*options); });
}

}  // namespace ovra::monitor
