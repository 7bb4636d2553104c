/*
 * Carries signals out of their handler as bytes on a pipe, and holds a terminal in raw mode on the
 * alternate screen while an object lives. The handler only writes a byte; Drain() later sorts the
 * bytes into stop and resize in ordinary code. Each destructor undoes what its constructor set up.
 */
#include "watch/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "output/output_write.h"

namespace ovra::monitor {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH};
constexpr char kStopByte = 's';
constexpr char kResizeByte = 'w';

// Written by the handler; one SignalPipe at a time owns it.
int signal_write_fd = -1;

void OnSignal(int signal) {
  // write() may change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  const char byte = signal == SIGWINCH ? kResizeByte : kStopByte;
  [[maybe_unused]] const ssize_t written = write(signal_write_fd, &byte, 1);
  errno = saved_errno;
}

// Entering the alternate screen and hiding the cursor; and the way back.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr char kLeave[] = "\x1b[?25h\x1b[?1049l";

}  // namespace

SignalPipe::SignalPipe() {
  int fds[2];
  // Non-blocking at both ends: the handler cannot hang on a full pipe, and the read loop in
  // Drain() ends once the pipe is empty.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create a pipe");
  read_fd_ = fds[0];
  // Set before the handlers are installed, so that the first signal already finds the pipe.
  signal_write_fd = fds[1];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

SignalPipe::~SignalPipe() {
  // The old handlers return before the pipe closes, so that a late signal does not write to a
  // closed descriptor.
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  close(signal_write_fd);
  signal_write_fd = -1;
  close(read_fd_);
}

bool SignalPipe::Drain(bool& resized) {
  bool stop = false;
  char bytes[64];
  ssize_t count = 0;
  while ((count = read(read_fd_, bytes, sizeof(bytes))) > 0) {
    for (ssize_t i = 0; i < count; ++i) {
      if (bytes[i] == kStopByte) stop = true;
      // Only ever set here, so the caller clears it beforehand.
      if (bytes[i] == kResizeByte) resized = true;
    }
  }
  return stop;
}

RawTerminal::RawTerminal(int in, int out) : in_(in), out_(out) {
  if (tcgetattr(in_, &saved_) == 0) {
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // With both at 0 a read returns at once, even when no key is waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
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
