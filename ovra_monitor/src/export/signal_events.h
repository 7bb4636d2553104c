// SIGTERM, SIGINT and SIGHUP as events to wait for. The handlers only write
// the signal's number into a pipe, which is safe on whichever thread the
// signal lands (the messaging library and the logger run threads of their
// own that do not block signals). One object at a time per process.
#ifndef OVRA_MONITOR_SRC_EXPORT_SIGNAL_EVENTS_H_
#define OVRA_MONITOR_SRC_EXPORT_SIGNAL_EVENTS_H_

#include <csignal>

namespace ovra::monitor {

class SignalEvents {
 public:
  // Throws std::system_error when the pipe or a handler cannot be set up.
  SignalEvents();
  // Restores the handlers that were there before.
  ~SignalEvents();

  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;

  // Blocks until one of the signals arrives; returns its number.
  int Wait();

 private:
  int read_fd_ = -1;
  struct sigaction previous_[3] = {};
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_SIGNAL_EVENTS_H_
