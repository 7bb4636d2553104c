/*
 * Blocks SIGINT and SIGTERM on construction; one that arrives before Wait stays pending, and Wait
 * then returns it at once.
 */
#include "signal_waiter.h"

#include <pthread.h>

namespace ovra_device {

SignalWaiter::SignalWaiter() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
}

SignalWaiter::~SignalWaiter() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int SignalWaiter::Wait() {
  int signal = 0;
  while (sigwait(&signals_, &signal) != 0) {
  }
  return signal;
}

}  // namespace ovra_device
