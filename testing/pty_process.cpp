/*
 * Runs a program on a new pseudo-terminal and works it through the master descriptor: Type writes
 * there, and ReadSome appends what the program drew to one growing text, which ReadUntil searches
 * and Finish completes. A positive pid_ means the program is not reaped yet; Finish sets it to -1,
 * so that Signal and the destructor no longer touch that process number.
 */
#include "testing/pty_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "testing/eventually.h"

namespace ovra_testing {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as no limit.
std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

PtyProcess::PtyProcess(std::vector<std::string> argv, int columns, int lines) {
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(lines);
  size.ws_col = static_cast<unsigned short>(columns);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    execv(pointers[0], pointers.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and Finish then returns 127.
    _exit(127);
  }
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty failed: ") + std::strerror(errno));
  tcgetattr(master_, &before_);
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(master_);
}

bool PtyProcess::ReadUntil(const std::string& text, size_t from,
                           std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (screen_.find(text, from) == std::string::npos) {
    if (!ReadSome(Left(deadline))) break;
  }
  return screen_.find(text, from) != std::string::npos;
}

void PtyProcess::Type(const std::string& keys) {
  // A short write counts as a failure too, though part of the keys has then been typed.
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("the terminal did not take the keys");
  }
}

void PtyProcess::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

std::optional<int> PtyProcess::Finish(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (ReadSome(Left(deadline))) {
  }
  // The output ends a moment before the program is gone.
  int status = 0;
  // When the reads used up the time, Left gives 0 and Eventually still tries waitpid once. On
  // failure pid_ stays set, so the destructor kills and reaps the program.
  if (!Eventually(Left(deadline), [&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) {
    return std::nullopt;
  }
  pid_ = -1;
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

bool PtyProcess::ModesRestored() const {
  termios after{};
  tcgetattr(master_, &after);
  // Compares only the local flags, which hold echo, line-wise input and the signal keys.
  return after.c_lflag == before_.c_lflag;
}

bool PtyProcess::ReadSome(std::chrono::milliseconds timeout) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char bytes[4096];
  const ssize_t count = read(master_, bytes, sizeof(bytes));
  if (count <= 0) return false;  // EIO once the program has gone
  screen_.append(bytes, static_cast<size_t>(count));
  return true;
}

}  // namespace ovra_testing
