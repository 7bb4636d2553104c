#include "commands/top_command.h"

#include <poll.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>

#include "cli/device_options.h"
#include "cli/usage.h"
#include "core/device_query.h"
#include "output/output_write.h"
#include "top/fleet_table.h"
#include "top/fleet_tracker.h"
#include "terminal/quiet_console.h"
#include "terminal/terminal.h"

namespace ovra::monitor {
namespace {

// How often the table is redrawn: ages and states move with the clock.
constexpr int kRedrawMs = 500;

struct TopOptions {
  DeviceOptions devices;
  std::string format = "text";
  std::string sort = "cpu";
  bool once = false;
  FollowTiming timing;
};

// One query of the last minute: the table once, and the query's status.
int PrintOnce(const TopOptions& options) {
  const std::vector<DeviceAddress> addresses = options.devices.Addresses();
  const int64_t now = std::time(nullptr);
  const std::vector<DeviceWindow> windows = QueryDevices(
      addresses, now - DeviceFollower::kFillSeconds, now, options.devices.Timeout());
  std::vector<FleetRow> rows;
  for (const DeviceWindow& window : windows) rows.push_back(RowOfWindow(window, now));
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

// What the keys typed so far ask for.
struct KeyEffect {
  bool stop = false;
  std::optional<SortKey> sort;
  int scroll = 0;  // rows down (negative: up)
};

KeyEffect ReadKeys(int fd, int page) {
  KeyEffect effect;
  char keys[64];
  const ssize_t count = read(fd, keys, sizeof(keys));
  for (ssize_t i = 0; i < count; ++i) {
    switch (keys[i]) {
      case 'q': case 'Q': case 3: effect.stop = true; break;
      case 'c': effect.sort = SortKey::kCpu; break;
      case 'm': effect.sort = SortKey::kMemory; break;
      case 'd': effect.sort = SortKey::kDisk; break;
      case 'n': effect.sort = SortKey::kDevice; break;
      // Arrow keys arrive as ESC [ A and ESC [ B.
      case 'j': case 'B': effect.scroll += 1; break;
      case 'k': case 'A': effect.scroll -= 1; break;
      case ' ': effect.scroll += page; break;
      default: break;
    }
  }
  return effect;
}

int RunLive(const TopOptions& options) {
  SortKey sort = *ParseSortKey(options.sort);
  posix_signals::SignalPipe signals = ViewSignals();
  const RawTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
  const QuietConsole quiet(isatty(STDERR_FILENO));
  const std::vector<DeviceAddress> addresses = options.devices.Addresses();
  // Last: its threads stop first, while the console is still quiet.
  const FleetTracker tracker(addresses, options.timing);

  size_t first = 0;
  bool stop = false;
  int write_error = 0;
  while (!stop) {
    const int64_t now = std::time(nullptr);
    std::vector<FleetRow> rows = tracker.Rows(now);
    SortRows(rows, sort);
    const std::string screen =
        TopScreen(rows, now, sort, terminal.Columns(), terminal.Lines(), first);
    // A terminal that cannot be written ends the view: `write_error` says why.
    write_error = WriteAll(STDOUT_FILENO, screen);
    if (write_error != 0) break;

    pollfd fds[] = {{signals.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, std::size(fds), kRedrawMs) <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0 && signals.Drain()) stop = true;
    if ((fds[1].revents & POLLIN) != 0) {
      const KeyEffect effect = ReadKeys(STDIN_FILENO, std::max(1, terminal.Lines() - 3));
      stop = stop || effect.stop;
      sort = effect.sort.value_or(sort);
      const int64_t scrolled = static_cast<int64_t>(first) + effect.scroll;
      first = static_cast<size_t>(std::max<int64_t>(0, scrolled));
    }
    if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) stop = true;
  }
  return ExitAfterWrite(write_error, kStandardOutput, 0);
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
      ->check(CLI::Range(10, 600'000));
  command->add_option("--keepalive", options->timing.keepalive_ms,
                      "milliseconds between queries of the last minute over each held connection")
      ->capture_default_str()
      ->check(CLI::Range(100, 600'000));
  command->callback([options, &exit_status] {
    options->timing.timeout_ms = options->devices.timeout_ms;
    const bool live = !options->once && options->format == "text" && isatty(STDIN_FILENO) &&
                      isatty(STDOUT_FILENO);
    exit_status = live ? RunLive(*options) : PrintOnce(*options);
  });
}

}  // namespace ovra::monitor
