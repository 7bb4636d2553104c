// The terminal as the live views use it.
#ifndef OVRA_MONITOR_SRC_TERMINAL_TERMINAL_H_
#define OVRA_MONITOR_SRC_TERMINAL_TERMINAL_H_

#include <termios.h>

#include <cstddef>

#include "posix_signals/signal_pipe.h"

namespace ovra::monitor {

// The signals of a live view: SIGINT, SIGTERM, SIGHUP and SIGQUIT end it;
// SIGWINCH only wakes it, to be drawn again at the terminal's new size.
posix_signals::SignalPipe ViewSignals();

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

#endif  // OVRA_MONITOR_SRC_TERMINAL_TERMINAL_H_
