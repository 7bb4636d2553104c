/*
 * Shows a table of many devices, either live or once. The command's callback picks the path after
 * parsing: RunTopSession for a live table in a terminal, PrintOnce otherwise. PrintOnce queries
 * all the addresses for one recent window, turns each answer into a row, sorts the rows and writes
 * them as text or JSON. Both paths read the same TopOptions, which the parser fills in and the
 * callback keeps alive.
 */
#include "commands/top_command.h"

#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>

#include "cli/device_options.h"
#include "cli/number_option.h"
#include "cli/stale_option.h"
#include "cli/usage.h"
#include "core/device_query.h"
#include "follow/device_follower.h"
#include "output/output_write.h"
#include "top/fleet_table.h"
#include "top/top_session.h"

namespace ovra::monitor {
namespace {

struct TopOptions {
  DeviceOptions devices;
  std::string format = "text";
  std::string sort = "cpu";
  bool once = false;
  // Used by the live table only: PrintOnce makes a single query and takes its time-out from
  // `devices`.
  FollowTiming timing;
  StaleOption stale;
};

// One query of the last minute: the table once, and the query's status.
int PrintOnce(const TopOptions& options) {
  const std::vector<DeviceAddress> addresses = options.devices.Addresses();
  // Read once, so that the query's end, the rows and the table all refer to the same moment even
  // if the devices are slow to answer.
  const int64_t now = std::time(nullptr);
  const std::vector<DeviceWindow> windows = QueryDevices(
      addresses, now - DeviceFollower::kFillSeconds, now, options.devices.Timeout());
  std::vector<FleetRow> rows;
  // Every window gets a row, whatever its outcome; failures also show in the exit status, taken
  // from the worst outcome below.
  for (const DeviceWindow& window : windows) {
    rows.push_back(RowOfWindow(window, now, options.stale.Seconds()));
  }
  // ParseSortKey's result is dereferenced without a test, which relies on the check on --sort
  // admitting just the names it knows.
  SortRows(rows, *ParseSortKey(options.sort));
  std::string out;
  if (options.format == "json") {
    out = TableJson(rows, now) + "\n";
  } else {
    for (const std::string& line : TableLines(rows, now, /*columns=*/0, /*colour=*/false)) {
      out += line + "\n";
    }
  }
  return ExitAfterWrite(WriteAll(STDOUT_FILENO, out), kStandardOutput,
                        ExitStatus(WorstOutcome(windows)));
}

}  // namespace

void AddTopCommand(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<TopOptions>();
  CLI::App* command = app.add_subcommand(
      "top",
      "the fleet's live table, one row per device, following its publications (in a terminal; "
      "keys c m d n sort, j k scroll, q or Ctrl-C quits); with --once or without a terminal one "
      "table of the last minute and the query's exit status");
  options->devices.AddTo(*command, /*many=*/true);
  command->add_option("--format", options->format, "text or json (single table only)")
      ->capture_default_str()
      ->check(CLI::IsMember({"text", "json"}));
  command->add_option("--sort", options->sort, "cpu, memory, disk (highest first) or device")
      ->capture_default_str()
      ->check(CLI::IsMember({"cpu", "memory", "disk", "device"}));
  command->add_flag("--once", options->once, "one table, even in a terminal");
  command->add_option("--reconnect", options->timing.reconnect_ms,
                      "milliseconds between attempts to reach a device again")
      ->capture_default_str()
      ->check(WholeNumber(10, 600'000));
  command->add_option("--keepalive", options->timing.keepalive_ms,
                      "milliseconds between queries of the last minute over each held connection")
      ->capture_default_str()
      ->check(WholeNumber(100, 600'000));
  options->stale.AddTo(*command);
  command->callback([options, &exit_status] {
    // The time-out is parsed into the device options, so it can be copied into the timing only
    // here, once parsing is done.
    options->timing.timeout_ms = options->devices.timeout_ms;
    // Standard input must be a terminal as well, because the live table is steered by keys. With
    // output piped, or with --format json in a terminal, the single table is printed instead.
    const bool live = !options->once && options->format == "text" && isatty(STDIN_FILENO) &&
                      isatty(STDOUT_FILENO);
    exit_status = live ? RunTopSession({options->devices.Addresses(), *ParseSortKey(options->sort),
                                         options->timing, options->stale.Seconds()})
                         : PrintOnce(*options);
  });
}

}  // namespace ovra::monitor
