// ovra-monitor in a pseudo-terminal, as the live screens run.
#ifndef OVRA_MONITOR_TESTS_PTY_TOOL_H_
#define OVRA_MONITOR_TESTS_PTY_TOOL_H_

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tool_process.h"

namespace ovra::monitor::testing {

// The tool in a pseudo-terminal: everything it draws, and the terminal's
// modes before it started and after it ended.
class PtyTool {
 public:
  // Runs ovra-monitor with `args` in a terminal `columns` by `lines`.
  explicit PtyTool(std::vector<std::string> args, int columns = 100, int lines = 24) {
    args.insert(args.begin(), OVRA_MONITOR_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(lines);
    size.ws_col = static_cast<unsigned short>(columns);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      execv(OVRA_MONITOR_PATH, argv.data());
      _exit(127);
    }
    EXPECT_GT(pid_, 0);
    tcgetattr(master_, &before_);
  }
  ~PtyTool() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }

  // Reads the screen until `text` shows at or after `from` (a size() seen
  // before), or the time runs out.
  bool ReadUntil(const std::string& text, size_t from = 0) {
    const auto until = ChildProcess::Clock::now() + kRunLimit;
    while (screen_.find(text, from) == std::string::npos && ChildProcess::Clock::now() < until) {
      if (!ReadSome()) break;
    }
    return screen_.find(text, from) != std::string::npos;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void Signal(int signal) { kill(pid_, signal); }
  // Reads to the end and reaps the tool; its exit status.
  std::optional<int> Finish() {
    while (ReadSome()) {
    }
    int status = 0;
    const pid_t reaped = waitpid(pid_, &status, 0);
    if (reaped == pid_) pid_ = -1;
    return reaped > 0 && WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
  }
  bool ModesRestored() {
    termios after{};
    tcgetattr(master_, &after);
    return after.c_lflag == before_.c_lflag;
  }
  const std::string& screen() const { return screen_; }
  size_t size() const { return screen_.size(); }

 private:
  bool ReadSome() {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 30'000) <= 0) return false;
    char bytes[4096];
    const ssize_t count = read(master_, bytes, sizeof(bytes));
    if (count <= 0) return false;  // EIO once the tool has gone
    screen_.append(bytes, static_cast<size_t>(count));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string screen_;
};

}  // namespace ovra::monitor::testing

#endif  // OVRA_MONITOR_TESTS_PTY_TOOL_H_
