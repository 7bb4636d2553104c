// Log records would scribble over a live screen: while one is up they are
// dropped, unless standard error goes somewhere else than the terminal.
#ifndef OVRA_MONITOR_SRC_TERMINAL_QUIET_CONSOLE_H_
#define OVRA_MONITOR_SRC_TERMINAL_QUIET_CONSOLE_H_

namespace ovra::monitor {

// Drops the console's log records for as long as it lives, when `quiet`.
class QuietConsole {
 public:
  explicit QuietConsole(bool quiet);
  ~QuietConsole();
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  bool quiet_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_TERMINAL_QUIET_CONSOLE_H_
