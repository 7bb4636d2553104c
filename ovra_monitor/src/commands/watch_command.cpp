#include "commands/watch_command.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/device_options.h"
#include "cli/log_console.h"
#include "cli/usage.h"
#include "core/device_lookup.h"
#include "core/device_query.h"
#include "monitor_protocol.h"
#include "output/output_write.h"
#include "watch/sample_feed.h"
#include "watch/terminal.h"
#include "watch/terminal_chart.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {
namespace {

using Clock = std::chrono::steady_clock;
using tallix::ovra_service::Wyx;
using tallix::ovra_service::WyxClient;
using tallix::ovra_service::WyxClientParam;

// How often the chart is redrawn when nothing arrives: the sparklines move
// with the clock.
constexpr int kRedrawMs = 500;

// How far back a watch asks for history: the chart's span.
constexpr int64_t kFillSeconds = 60;

struct WatchOptions {
  DeviceOptions device;
  std::string format = "text";
  int reconnect_ms = 1000;
  // The device closes request connections that complete no request for a
  // while (two minutes unless set otherwise), and publications arrive on
  // another connection, so they do not count. A query of the last minute
  // every 30 s keeps the held connection well within any sensible idle
  // time-out, at the cost of one small answer.
  int keepalive_ms = 30'000;
  uint64_t samples = 0;  // 0: until asked to stop
};

// Log records (shown with --verbose) would scribble over the chart: while
// it is up they are dropped, unless standard error goes somewhere else than
// the terminal.
class QuietConsole {
 public:
  explicit QuietConsole(bool quiet) : quiet_(quiet && LogRecordsShown()) {
    if (quiet_) ShowLogRecords(false);
  }
  ~QuietConsole() {
    if (quiet_) ShowLogRecords(true);
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  bool quiet_;
};

// Connects, has the library reconnect by itself from then on, and
// subscribes to the samples. False (and no instance held) when any step is
// refused; the caller tries again later.
bool Subscribe(WyxClient& client, const DeviceAddress& device, int timeout_ms, int reconnect_ms,
               SampleFeed& feed) {
  std::shared_ptr<_WyxDeviceId> id = LookUpDevice(client, device, timeout_ms);
  if (id == nullptr) return false;
  if (client.CreateInstanceEx(id, Wyx::TransferType::kDefault, timeout_ms, &feed) == nullptr) {
    return false;
  }
  client.AutoReConnectDelaySet(reconnect_ms);
  client.SetSubscribeCallbackFn(&SampleFeed::OnPublication);
  if (client.Subscribe(monitor_client::kSampleTopic, &feed)) return true;
  client.ReleaseInstance();
  return false;
}

const char* LinkNews(Link link) {
  return link == Link::kConnected ? "connected" : "connection lost, reconnecting";
}

int RunWatch(const WatchOptions& options) {
  const DeviceAddress device = options.device.Addresses().front();
  const std::string label = device.Label();
  const bool chart = options.format == "text" && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);

  SignalPipe signals;
  SampleFeed feed;
  // Declared after the feed: it goes first, and with it the library's calls
  // into the feed.
  WyxClient client(WyxClientParam{.connectCallback = &SampleFeed::OnConnect,
                                  .routerEventCallback = nullptr,
                                  .prot = monitor_client::kMonitorProt});
  std::optional<RawTerminal> terminal;
  if (chart) terminal.emplace(STDIN_FILENO, STDOUT_FILENO);
  const QuietConsole quiet(chart && isatty(STDERR_FILENO));
  TerminalChart history(label);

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

  bool subscribed = false;
  bool said_unreachable = false;
  bool resized = false;
  Link reported = Link::kConnecting;
  auto next_attempt = Clock::now();
  auto next_query = Clock::now();
  while (!stop) {
    if (!subscribed && Clock::now() >= next_attempt) {
      subscribed = Subscribe(client, device, options.device.timeout_ms, options.reconnect_ms, feed);
      // Said once, not at every attempt; the chart's status line says it there.
      if (!subscribed && !chart && !said_unreachable) {
        PrintError(label + ": not reachable, trying again every " +
                   std::to_string(options.reconnect_ms) + " ms");
      }
      said_unreachable = !subscribed;
      next_attempt = Clock::now() + std::chrono::milliseconds(options.reconnect_ms);
      next_query = Clock::now();
    }
    const Link link = feed.link();
    if (link == Link::kConnected && reported == Link::kReconnecting) next_query = Clock::now();
    if (subscribed && Clock::now() >= next_query) {
      // On this thread, bounded by --timeout like the subscription: the
      // instance serves one thread at a time.
      const std::time_t now = std::time(nullptr);
      const DeviceWindow window = QueryInstance(client, label, now - kFillSeconds, now,
                                                options.device.Timeout());
      for (const Snapshot& snapshot : SnapshotsOf(window)) {
        if (started) {
          show(snapshot);
        } else {
          newest = std::max(newest, snapshot.time);
        }
        history.Fill(snapshot);
      }
      started = started || window.outcome == QueryOutcome::kOk;
      next_query = Clock::now() + std::chrono::milliseconds(options.keepalive_ms);
    }
    for (const Snapshot& snapshot : feed.Take()) show(snapshot);
    if (!chart && link != reported) PrintError(label + ": " + LinkNews(link));
    reported = link;
    if (chart && !stop) {
      write(history.Render(std::time(nullptr), link, feed.malformed(), terminal->Columns()));
    }
    if (stop) break;

    pollfd fds[] = {{signals.fd(), POLLIN, 0}, {feed.wake_fd(), POLLIN, 0},
                    {chart ? STDIN_FILENO : -1, POLLIN, 0}};
    const int wait_ms = subscribed ? kRedrawMs : std::min(kRedrawMs, options.reconnect_ms);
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
  if (subscribed) client.Unsubscribe(monitor_client::kSampleTopic);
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
  command->add_option("--reconnect", options->reconnect_ms,
                      "milliseconds between attempts to reach the device again")
      ->capture_default_str()
      ->check(CLI::Range(10, 600'000));
  command->add_option("--keepalive", options->keepalive_ms,
                      "milliseconds between queries of the last minute over the held connection, "
                      "which keep it open on devices that close idle ones")
      ->capture_default_str()
      ->check(CLI::Range(100, 600'000));
  command->add_option("--samples", options->samples, "stop after this many samples (0: never)")
      ->capture_default_str();
  command->callback([options, &exit_status] { exit_status = RunWatch(*options); });
}

}  // namespace ovra::monitor
