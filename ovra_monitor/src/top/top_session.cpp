#include "top/top_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "cli/usage.h"
#include "output/output_write.h"
#include "posix_signals/signal_pipe.h"
#include "terminal/quiet_console.h"
#include "terminal/terminal.h"
#include "top/fleet_table.h"
#include "top/fleet_tracker.h"

namespace ovra::monitor {
namespace {

// How often the table is redrawn: ages and states move with the clock.
constexpr int kRedrawMs = 500;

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

}  // namespace

int RunTopSession(const TopSettings& settings) {
  SortKey sort = settings.sort;
  posix_signals::SignalPipe signals = ViewSignals();
  const RawTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
  const QuietConsole quiet(isatty(STDERR_FILENO));
  // Last: its threads stop first, while the console is still quiet.
  const FleetTracker tracker(settings.devices, settings.timing, settings.stale_after);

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

}  // namespace ovra::monitor
