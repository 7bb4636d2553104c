#include "watch/watch_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>
#include <vector>

#include "cli/usage.h"
#include "output/output_write.h"
#include "output/snapshot_text.h"
#include "follow/sample_feed.h"

namespace ovra::monitor {
namespace {

// How often the chart is redrawn when nothing arrives: the sparklines move
// with the clock.
constexpr int kRedrawMs = 500;

// Ctrl-C, should it arrive as a key rather than as SIGINT.
constexpr char kCtrlC = 3;

bool IsChart(WatchFormat format) {
  return format == WatchFormat::kText && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

// The terminal in raw mode, for a chart only.
std::optional<RawTerminal> ChartTerminal(bool chart) {
  if (!chart) return std::nullopt;
  return std::optional<RawTerminal>(std::in_place, STDIN_FILENO, STDOUT_FILENO);
}

const char* LinkNews(Link link) {
  return link == Link::kConnected ? "connected" : "connection lost, reconnecting";
}

}  // namespace

WatchSession::WatchSession(const WatchSettings& settings)
    : settings_(settings),
      label_(settings.device.Label()),
      chart_(IsChart(settings.format)),
      signals_(ViewSignals()),
      follower_(settings.device, settings.timing),
      terminal_(ChartTerminal(chart_)),
      quiet_(chart_ && isatty(STDERR_FILENO)),
      history_(label_, settings.scale) {}

int WatchSession::Run() {
  while (!stop_) {
    if (const std::optional<DeviceWindow> window = follower_.Step()) TakeHistory(*window);
    const Link link = follower_.link();
    for (const Snapshot& snapshot : follower_.TakeLive()) Show(snapshot);
    if (chart_) {
      if (!stop_) Draw(link);
    } else {
      ReportLink(link);
    }
    if (!stop_) WaitForEvent();
  }
  return ExitAfterWrite(write_error_, kStandardOutput, 0);
}

// A piped watch prints from its first history on: that history only charts;
// later answers show what the publications missed or have not brought yet,
// and chart the rest of the minute.
void WatchSession::TakeHistory(const DeviceWindow& window) {
  for (const Snapshot& snapshot : SnapshotsOf(window)) {
    if (started_) {
      Show(snapshot);
    } else {
      newest_ = std::max(newest_, snapshot.time);
    }
    history_.Fill(snapshot);
  }
  started_ = started_ || window.outcome == QueryOutcome::kOk;
}

void WatchSession::Show(const Snapshot& snapshot) {
  if (stop_ || snapshot.time <= newest_) return;
  newest_ = snapshot.time;
  started_ = true;
  history_.Add(snapshot);
  if (!chart_) {
    Write((settings_.format == WatchFormat::kJson ? SnapshotJson(label_, snapshot)
                                                  : SnapshotLine(label_, snapshot)) +
          "\n");
  }
  if (settings_.samples != 0 && history_.samples_seen() >= settings_.samples) stop_ = true;
}

void WatchSession::ReportLink(Link link) {
  if (link != reported_link_) PrintError(label_ + ": " + LinkNews(link));
  reported_link_ = link;
  // Said once per new reason, not at every attempt; a chart's status line
  // says it there.
  const std::string& error = follower_.error();
  if (error != reported_error_ && !error.empty()) PrintError(label_ + ": " + error + ", retrying");
  reported_error_ = error;
}

void WatchSession::Draw(Link link) {
  Write(history_.Render(std::time(nullptr), link, follower_.error(), follower_.malformed(),
                        terminal_->Columns()));
}

void WatchSession::WaitForEvent() {
  // A resized window only wakes the loop: every drawing asks the terminal
  // for its width.
  pollfd fds[] = {{signals_.fd(), POLLIN, 0},
                  {follower_.wake_fd(), POLLIN, 0},
                  {chart_ ? STDIN_FILENO : -1, POLLIN, 0}};
  const int wait_ms = static_cast<int>(std::min<int64_t>(kRedrawMs, follower_.UntilDue().count()));
  if (poll(fds, std::size(fds), wait_ms) <= 0) return;
  if ((fds[0].revents & POLLIN) != 0 && signals_.Drain()) stop_ = true;
  if ((fds[2].revents & POLLIN) != 0) ReadKeys();
  if ((fds[2].revents & (POLLHUP | POLLERR)) != 0) stop_ = true;
}

void WatchSession::ReadKeys() {
  char keys[32];
  const ssize_t count = read(STDIN_FILENO, keys, sizeof(keys));
  for (ssize_t i = 0; i < count; ++i) {
    if (keys[i] == 'q' || keys[i] == 'Q' || keys[i] == kCtrlC) stop_ = true;
  }
}

void WatchSession::Write(std::string_view text) {
  write_error_ = WriteAll(STDOUT_FILENO, text);
  if (write_error_ != 0) stop_ = true;
}

}  // namespace ovra::monitor
