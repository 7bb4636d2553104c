#include "export/signal_events.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace ovra::monitor {
namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The write end, for the handler.
volatile sig_atomic_t write_fd = -1;

void OnSignal(int signal) {
  const int saved_errno = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe means the waiter has plenty of events already.
  [[maybe_unused]] const ssize_t written = write(write_fd, &number, 1);
  errno = saved_errno;
}

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

SignalEvents::SignalEvents() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) Fail("signal pipe");
  read_fd_ = fds[0];
  write_fd = fds[1];
  // Reads wait; only the handler's writes must never block.
  if (fcntl(read_fd_, F_SETFL, 0) != 0) Fail("signal pipe");
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (sigaction(kSignals[i], &action, &previous_[i]) != 0) Fail("sigaction");
  }
}

SignalEvents::~SignalEvents() {
  for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  close(write_fd);
  write_fd = -1;
  close(read_fd_);
}

int SignalEvents::Wait() {
  unsigned char number = 0;
  for (;;) {
    const ssize_t got = read(read_fd_, &number, 1);
    if (got == 1) return number;
    if (got < 0 && errno != EINTR) Fail("signal pipe");
  }
}

}  // namespace ovra::monitor
