// The terminal as the live chart uses it, and the signals that end a watch.
#ifndef OVRA_MONITOR_SRC_WATCH_TERMINAL_H_
#define OVRA_MONITOR_SRC_WATCH_TERMINAL_H_

#include <signal.h>
#include <termios.h>

#include <cstddef>

namespace ovra::monitor {

// Turns SIGINT, SIGTERM, SIGHUP and SIGQUIT into a byte on a pipe (and
// SIGWINCH into another), so that the main loop ends by its own path and
// restores what it changed. One at a time per process; the previous handlers
// come back when it goes.
class SignalPipe {
 public:
  SignalPipe();
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Readable when a signal came; Drain() says whether one of them asks to stop.
  int fd() const { return read_fd_; }
  // Reads what is pending: true when a stop was asked, and sets `resized`
  // when the window changed size.
  bool Drain(bool& resized);

 private:
  int read_fd_ = -1;
  struct ::sigaction previous_[5];
};

// Keys without echo or line buffering, the alternate screen and a hidden
// cursor, for as long as the object lives; everything is put back by the
// destructor. Signals stay on (Ctrl-C still raises SIGINT).
class RawTerminal {
 public:
  // `in` and `out` must be terminals.
  RawTerminal(int in, int out);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // Columns of the terminal (80 when it does not say).
  int Columns() const;
  // Lines of the terminal (24 when it does not say).
  int Lines() const;

 private:
  int in_;
  int out_;
  termios saved_{};
  bool restore_modes_ = false;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_WATCH_TERMINAL_H_
