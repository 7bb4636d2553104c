// Signals as bytes on a pipe, for a program whose main loop polls: a
// handler writes the signal's number and nothing more, and the loop reads
// it with its other descriptors, so that it ends by its own path and puts
// back what it changed. One at a time per process; the previous handlers
// come back when it goes.
#ifndef POSIX_SIGNALS_SIGNAL_PIPE_H_
#define POSIX_SIGNALS_SIGNAL_PIPE_H_

#include <csignal>
#include <initializer_list>
#include <utility>
#include <vector>

namespace ovra::posix_signals {

class SignalPipe {
 public:
  // `stop`: the signals that ask the loop to end; `wake`: those that only
  // wake it (a resized terminal, to be drawn again). Throws
  // std::system_error when no pipe can be made (no descriptor left), which
  // leaves nothing to run the loop with.
  // REQUIRES: no other SignalPipe lives.
  explicit SignalPipe(std::initializer_list<int> stop, std::initializer_list<int> wake = {});
  ~SignalPipe();

  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Readable when a signal came.
  int fd() const { return read_fd_; }
  // Reads what is pending: true when one of the stop signals came.
  bool Drain();

 private:
  void Install(int signal);

  int read_fd_ = -1;
  sigset_t stop_;
  std::vector<std::pair<int, struct sigaction>> previous_;
};

}  // namespace ovra::posix_signals

#endif  // POSIX_SIGNALS_SIGNAL_PIPE_H_
