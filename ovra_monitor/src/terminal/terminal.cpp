/*
 * Switches a terminal to unbuffered, silent input and the alternate screen, then undoes both in
 * reverse order. The size is asked of the output descriptor on each call, so a resize shows at the
 * next one.
 */
#include "terminal/terminal.h"

#include <sys/ioctl.h>

#include <csignal>

#include "output/output_write.h"

namespace ovra::monitor {
namespace {

// Entering the alternate screen and hiding the cursor; and the way back.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr char kLeave[] = "\x1b[?25h\x1b[?1049l";

}  // namespace

posix_signals::SignalPipe ViewSignals() {
  return posix_signals::SignalPipe({SIGINT, SIGTERM, SIGHUP, SIGQUIT}, {SIGWINCH});
}

RawTerminal::RawTerminal(int in, int out) : in_(in), out_(out) {
  if (tcgetattr(in_, &saved_) == 0) {
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // With both at zero a read returns at once, with 0 bytes when no key is waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Stays false if the modes could not be read or set, so the destructor doesn't apply a
    // `saved_` that was never filled.
    restore_modes_ = tcsetattr(in_, TCSAFLUSH, &raw) == 0;
  }
  WriteAll(out_, kEnter);
}

RawTerminal::~RawTerminal() {
  WriteAll(out_, kLeave);
  if (restore_modes_) tcsetattr(in_, TCSAFLUSH, &saved_);
}

int RawTerminal::Columns() const {
  winsize size{};
  if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int RawTerminal::Lines() const {
  winsize size{};
  if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

}  // namespace ovra::monitor
