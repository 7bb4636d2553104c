// A set of signals turned into an ordinary wait: they are blocked in the
// calling thread, and so in every thread started after it (threads inherit
// the mask), and taken with sigwait. No work happens in a signal handler,
// and no handler is left waiting on a thread that sleeps in a system call.
// Construct it before the program starts any other thread.
#ifndef POSIX_SIGNALS_SIGNAL_WAITER_H_
#define POSIX_SIGNALS_SIGNAL_WAITER_H_

#include <csignal>
#include <initializer_list>

namespace ovra::posix_signals {

class SignalWaiter {
 public:
  explicit SignalWaiter(std::initializer_list<int> signals);
  // Restores the calling thread's previous mask.
  ~SignalWaiter();

  SignalWaiter(const SignalWaiter&) = delete;
  SignalWaiter& operator=(const SignalWaiter&) = delete;

  // Blocks until one of the signals arrives; returns its number.
  int Wait();

 private:
  sigset_t signals_;
  sigset_t previous_;
};

}  // namespace ovra::posix_signals

#endif  // POSIX_SIGNALS_SIGNAL_WAITER_H_
