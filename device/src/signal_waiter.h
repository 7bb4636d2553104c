// Turns SIGINT and SIGTERM into an ordinary wait: the signals are blocked in
// every thread and taken with sigwait, so no work happens in a handler.
// Construct it before any other thread starts (threads inherit the mask).

#ifndef OVRA_DEVICE_SRC_SIGNAL_WAITER_H_
#define OVRA_DEVICE_SRC_SIGNAL_WAITER_H_

#include <csignal>

namespace ovra_device {

class SignalWaiter {
 public:
  SignalWaiter();
  SignalWaiter(const SignalWaiter&) = delete;
  SignalWaiter& operator=(const SignalWaiter&) = delete;
  // Restores the calling thread's previous mask.
  ~SignalWaiter();

  // Blocks until SIGINT or SIGTERM arrives; returns its number.
  int Wait();

 private:
  sigset_t signals_;
  sigset_t previous_;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_SIGNAL_WAITER_H_
