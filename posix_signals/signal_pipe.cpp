/*
 * Turns caught signals into bytes: the handler writes each signal's number to a pipe, and Drain
 * empties the pipe and looks the numbers up in the stop set. The handler finds the pipe through a
 * file-level descriptor, so the constructor sets that before it installs a handler, and the
 * destructor puts the old actions back before it closes it.
 */
#include "posix_signals/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ovra::posix_signals {
namespace {

// Written by the handler; the one SignalPipe alive owns it.
int signal_write_fd = -1;

void OnSignal(int signal) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = write(signal_write_fd, &byte, 1);
  errno = saved_errno;
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> stop, std::initializer_list<int> wake) {
  int fds[2];
  // Non-blocking at both ends: a full pipe cannot hang the handler, and Drain's read fails once
  // the pipe is empty, which ends its loop.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot create a pipe");
  }
  read_fd_ = fds[0];
  signal_write_fd = fds[1];
  sigemptyset(&stop_);
  for (const int signal : stop) {
    sigaddset(&stop_, signal);
    Install(signal);
  }
  for (const int signal : wake) Install(signal);
}

void SignalPipe::Install(int signal) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction previous {};
  sigaction(signal, &action, &previous);
  previous_.emplace_back(signal, previous);
}

SignalPipe::~SignalPipe() {
  for (const auto& [signal, previous] : previous_) sigaction(signal, &previous, nullptr);
  close(signal_write_fd);
  signal_write_fd = -1;
  close(read_fd_);
}

bool SignalPipe::Drain() {
  bool stop = false;
  char bytes[64];
  ssize_t count = 0;
  while ((count = read(read_fd_, bytes, sizeof(bytes))) > 0) {
    for (ssize_t i = 0; i < count; ++i) {
      if (sigismember(&stop_, bytes[i]) == 1) stop = true;
    }
  }
  return stop;
}

}  // namespace ovra::posix_signals
