#include "commands/watch_command.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/device_options.h"
#include "cli/usage.h"
#include "core/device_query.h"
#include "output/output_write.h"
#include "output/value_axis.h"
#include "watch/device_follower.h"
#include "watch/quiet_console.h"
#include "watch/sample_feed.h"
#include "watch/terminal.h"
#include "watch/terminal_chart.h"

namespace ovra::monitor {
namespace {

// How often the chart is redrawn when nothing arrives: the sparklines move
// with the clock.
constexpr int kRedrawMs = 500;

struct WatchOptions {
  DeviceOptions device;
  std::string format = "text";
  std::string scale = "data";
  FollowTiming timing;
  uint64_t samples = 0;  // 0: until asked to stop
};

const char* LinkNews(Link link) {
  return link == Link::kConnected ? "connected" : "connection lost, reconnecting";
}

int RunWatch(const WatchOptions& options) {
  const DeviceAddress device = options.device.Addresses().front();
  const std::string label = device.Label();
  const bool chart = options.format == "text" && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);

  SignalPipe signals;
  DeviceFollower follower(device, options.timing);
  std::optional<RawTerminal> terminal;
  if (chart) terminal.emplace(STDIN_FILENO, STDOUT_FILENO);
  const QuietConsole quiet(chart && isatty(STDERR_FILENO));
  TerminalChart history(label, *ParseAxisScale(options.scale));

  // A new snapshot, newer than the newest shown, is charted, printed when
  // piped and counted, once. A piped watch prints from now on: the first
  // history only charts and marks where the lines start; later answers show
  // what the publications missed or have not brought yet, and chart the
  // rest of the minute.
  // An output that cannot be written ends the watch: `write_error` says why.
  bool stop = false;
  int write_error = 0;
  const auto write = [&](std::string_view text) {
    write_error = WriteAll(STDOUT_FILENO, text);
    if (write_error != 0) stop = true;
  };
  int64_t newest = 0;
  bool started = false;
  const auto show = [&](const Snapshot& snapshot) {
    if (stop || snapshot.time <= newest) return;
    newest = snapshot.time;
    started = true;
    history.Add(snapshot);
    if (!chart) {
      write((options.format == "json" ? SnapshotJson(label, snapshot)
                                      : SnapshotLine(label, snapshot)) +
            "\n");
    }
    if (options.samples != 0 && history.samples_seen() >= options.samples) stop = true;
  };

  bool resized = false;
  Link reported = Link::kConnecting;
  std::string reported_error;
  while (!stop) {
    if (const std::optional<DeviceWindow> window = follower.Step()) {
      for (const Snapshot& snapshot : SnapshotsOf(*window)) {
        if (started) {
          show(snapshot);
        } else {
          newest = std::max(newest, snapshot.time);
        }
        history.Fill(snapshot);
      }
      started = started || window->outcome == QueryOutcome::kOk;
    }
    const Link link = follower.link();
    for (const Snapshot& snapshot : follower.TakeLive()) show(snapshot);
    if (!chart && link != reported) PrintError(label + ": " + LinkNews(link));
    reported = link;
    // Said once per new reason, not at every attempt; the chart's status line
    // says it there.
    if (!chart && follower.error() != reported_error && !follower.error().empty()) {
      PrintError(label + ": " + follower.error() + ", retrying");
    }
    reported_error = follower.error();
    if (chart && !stop) {
      write(history.Render(std::time(nullptr), link, follower.error(), follower.malformed(),
                           terminal->Columns()));
    }
    if (stop) break;

    pollfd fds[] = {{signals.fd(), POLLIN, 0}, {follower.wake_fd(), POLLIN, 0},
                    {chart ? STDIN_FILENO : -1, POLLIN, 0}};
    const int wait_ms =
        static_cast<int>(std::min<int64_t>(kRedrawMs, follower.UntilDue().count()));
    if (poll(fds, std::size(fds), wait_ms) <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0) stop = signals.Drain(resized);
    if ((fds[2].revents & POLLIN) != 0) {
      char keys[32];
      const ssize_t count = read(STDIN_FILENO, keys, sizeof(keys));
      for (ssize_t i = 0; i < count; ++i) {
        if (keys[i] == 'q' || keys[i] == 'Q' || keys[i] == 3) stop = true;
      }
    }
    if ((fds[2].revents & (POLLHUP | POLLERR)) != 0) stop = true;
  }
  return ExitAfterWrite(write_error, "standard output", 0);
}

}  // namespace

void AddWatchCommand(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<WatchOptions>();
  CLI::App* command = app.add_subcommand(
      "watch",
      "live samples of one device, reconnecting by itself; in a terminal a chart of the last "
      "minute (q or Ctrl-C quits), otherwise one line (or JSON object) per sample");
  options->device.AddTo(*command, /*many=*/false);
  command->add_option("--format", options->format,
                      "text (a chart in a terminal, else lines) or json (JSON lines)")
      ->capture_default_str()
      ->check(CLI::IsMember({"text", "json"}));
  command->add_option("--scale", options->scale,
                      "sparklines' axes: data (the minute's lowest to highest value) or total "
                      "(0 to 100 % or to the total)")
      ->capture_default_str()
      ->check(CLI::IsMember({"data", "total"}));
  command->add_option("--reconnect", options->timing.reconnect_ms,
                      "milliseconds between attempts to reach the device again")
      ->capture_default_str()
      ->check(CLI::Range(10, 600'000));
  command->add_option("--keepalive", options->timing.keepalive_ms,
                      "milliseconds between queries of the last minute over the held connection, "
                      "which keep it open on devices that close idle ones")
      ->capture_default_str()
      ->check(CLI::Range(100, 600'000));
  command->add_option("--samples", options->samples, "stop after this many samples (0: never)")
      ->capture_default_str();
  command->callback([options, &exit_status] {
    options->timing.timeout_ms = options->device.timeout_ms;
    exit_status = RunWatch(*options);
  });
}

}  // namespace ovra::monitor
