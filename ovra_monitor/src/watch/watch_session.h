// One run of `ovra-monitor watch`: follows a device and shows each new
// snapshot once, as a chart in a terminal or as a line (or JSON object)
// otherwise, until a key, a signal, --samples or an unwritable output ends
// it. The device follower reconnects and keeps the connection alive; the
// session decides what is new, what is said and when it ends.
#ifndef OVRA_MONITOR_SRC_WATCH_WATCH_SESSION_H_
#define OVRA_MONITOR_SRC_WATCH_WATCH_SESSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/device_address.h"
#include "core/device_window.h"
#include "output/value_axis.h"
#include "posix_signals/signal_pipe.h"
#include "follow/device_follower.h"
#include "terminal/quiet_console.h"
#include "terminal/terminal.h"
#include "watch/terminal_chart.h"

namespace ovra::monitor {

enum class WatchFormat { kText, kJson };

struct WatchSettings {
  DeviceAddress device;
  WatchFormat format = WatchFormat::kText;
  AxisScale scale = AxisScale::kData;
  FollowTiming timing;
  uint64_t samples = 0;  // 0: until asked to stop
};

class WatchSession {
 public:
  // Takes the terminal (when standard input and output are one and the
  // format is text) and the stop signals for the session's life.
  explicit WatchSession(const WatchSettings& settings);
  WatchSession(const WatchSession&) = delete;
  WatchSession& operator=(const WatchSession&) = delete;

  // Follows the device until the session is asked to end; returns the exit
  // status (not 0 when the output could not be written).
  int Run();

 private:
  // The follower's answer of the last minute: the first one marks where a
  // piped watch starts printing; every one fills the chart.
  void TakeHistory(const DeviceWindow& window);
  // Charts, prints when piped and counts a snapshot newer than the newest
  // shown, once.
  void Show(const Snapshot& snapshot);
  // For a piped watch: changes of the connection and new reasons why the
  // device cannot be reached, on standard error.
  void ReportLink(Link link);
  void Draw(Link link);
  // Waits for a signal, a publication, a key, the follower's next step or
  // the next redraw, whichever comes first.
  void WaitForEvent();
  void ReadKeys();
  // An output that cannot be written ends the session.
  void Write(std::string_view text);

  const WatchSettings settings_;
  const std::string label_;
  const bool chart_;
  // Put back in the reverse order: the console's log records first, then
  // the terminal, the follower's connection and the signal handlers.
  posix_signals::SignalPipe signals_;
  DeviceFollower follower_;
  std::optional<RawTerminal> terminal_;
  const QuietConsole quiet_;
  TerminalChart history_;

  bool stop_ = false;
  int write_error_ = 0;
  int64_t newest_ = 0;  // the time of the newest snapshot shown
  bool started_ = false;
  Link reported_link_ = Link::kConnecting;
  std::string reported_error_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_WATCH_WATCH_SESSION_H_
