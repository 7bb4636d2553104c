// SIGTERM, SIGINT and SIGHUP as events to wait for. They are blocked in the
// calling thread, and so in every thread started after it (threads inherit
// the mask), and taken with sigwait: no work happens in a signal handler,
// and no handler is left waiting on a thread that sleeps in a system call.
// Construct it before the exporter starts any thread.
#ifndef OVRA_MONITOR_SRC_EXPORT_SIGNAL_EVENTS_H_
#define OVRA_MONITOR_SRC_EXPORT_SIGNAL_EVENTS_H_

#include <csignal>

namespace ovra::monitor {

class SignalEvents {
 public:
  SignalEvents();
  // Restores the calling thread's mask.
  ~SignalEvents();

  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;

  // Blocks until one of the signals arrives; returns its number.
  int Wait();

 private:
  sigset_t signals_;
  sigset_t previous_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_SIGNAL_EVENTS_H_
