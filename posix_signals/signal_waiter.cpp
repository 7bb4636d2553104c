#include "posix_signals/signal_waiter.h"

#include <pthread.h>

namespace ovra::posix_signals {

SignalWaiter::SignalWaiter(std::initializer_list<int> signals) {
  sigemptyset(&signals_);
  for (const int signal : signals) sigaddset(&signals_, signal);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
}

SignalWaiter::~SignalWaiter() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int SignalWaiter::Wait() {
  int signal = 0;
  // sigwait fails only for a bad set; it is not interrupted.
  while (sigwait(&signals_, &signal) != 0) {
  }
  return signal;
}

}  // namespace ovra::posix_signals
