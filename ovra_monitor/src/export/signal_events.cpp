#include "export/signal_events.h"

#include <pthread.h>

#include <initializer_list>

namespace ovra::monitor {

SignalEvents::SignalEvents() {
  sigemptyset(&signals_);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals_, signal);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
}

SignalEvents::~SignalEvents() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int SignalEvents::Wait() {
  int signal = 0;
  // sigwait fails only for a bad set; it is not interrupted.
  while (sigwait(&signals_, &signal) != 0) {
  }
  return signal;
}

}  // namespace ovra::monitor
