// ovra-monitor watch as a process: through a device that goes away and comes
// back, and as a live chart in a pseudo-terminal that must be left as found.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tool_process.h"

namespace ovra::monitor {
namespace {

using testing::ChildProcess;
using testing::Count;
using testing::DeviceProcess;

TEST(WatchProcess, GoesOnAfterTheDeviceStopsAndComesBack) {
  DeviceProcess device("127.0.0.2");
  ChildProcess watch({OVRA_MONITOR_PATH, "watch", "--device", device.address(), "--format",
                      "json", "--samples", "4", "--reconnect", "100"},
                     {});
  const auto deadline = [] { return ChildProcess::Clock::now() + testing::kRunLimit; };
  ASSERT_TRUE(watch.ReadUntil("\"cpu\"", deadline())) << watch.output();
  device.Stop();
  ASSERT_TRUE(watch.ReadUntil("connection lost, reconnecting", deadline())) << watch.output();
  device.Start();
  EXPECT_EQ(watch.Wait(deadline()), 0) << watch.output();

  size_t samples = 0;
  std::istringstream lines(watch.output());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.front() != '{') continue;
    const auto sample = nlohmann::json::parse(line);
    EXPECT_EQ(sample["device"], device.address());
    EXPECT_GT(sample["time"].get<int64_t>(), 0);
    EXPECT_TRUE(sample["memory"].contains("total_bytes"));
    ++samples;
  }
  EXPECT_EQ(samples, 4u) << watch.output();
  EXPECT_GE(Count(watch.output(), ": connected"), 2u) << watch.output();
}

TEST(WatchProcess, KeepsItsConnectionOnADeviceThatClosesIdleOnes) {
  DeviceProcess device("127.0.0.4", "monitor-device", {"--idle-timeout", "2"});
  // Six samples a second apart outlast the device's idle time-out twice over.
  ChildProcess watch({OVRA_MONITOR_PATH, "watch", "--device", device.address(), "--format",
                      "json", "--samples", "6", "--keepalive", "500"},
                     {});
  EXPECT_EQ(watch.Wait(ChildProcess::Clock::now() + testing::kRunLimit), 0) << watch.output();
  EXPECT_EQ(Count(watch.output(), "connection lost"), 0u) << watch.output();
  EXPECT_EQ(Count(watch.output(), ": connected"), 1u) << watch.output();

  // Live lines only, each sample once, oldest first.
  std::vector<int64_t> times;
  std::istringstream lines(watch.output());
  for (std::string line; std::getline(lines, line);) {
    if (line.front() == '{') times.push_back(nlohmann::json::parse(line)["time"].get<int64_t>());
  }
  ASSERT_EQ(times.size(), 6u) << watch.output();
  for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]) << watch.output();
}

// The tool in a pseudo-terminal: everything it draws, and the terminal's
// modes before it started and after it ended.
class PtyWatch {
 public:
  explicit PtyWatch(const std::string& device) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      execl(OVRA_MONITOR_PATH, OVRA_MONITOR_PATH, "watch", "--device", device.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_GT(pid_, 0);
    tcgetattr(master_, &before_);
  }
  ~PtyWatch() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }

  // Reads the screen until `text` shows or the time runs out.
  bool ReadUntil(const std::string& text) {
    const auto until = ChildProcess::Clock::now() + testing::kRunLimit;
    while (screen_.find(text) == std::string::npos && ChildProcess::Clock::now() < until) {
      if (!ReadSome()) break;
    }
    return screen_.find(text) != std::string::npos;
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

TEST(WatchProcess, ChartInATerminalQuitsAndLeavesTheTerminalAsItWas) {
  DeviceProcess device("127.0.0.3");
  struct Case {
    const char* what;
    std::function<void(PtyWatch&)> quit;
  };
  const Case cases[] = {
      {"q", [](PtyWatch& pty) { pty.Type("q"); }},
      {"Ctrl-C", [](PtyWatch& pty) { pty.Type("\x03"); }},
      {"SIGTERM", [](PtyWatch& pty) { pty.Signal(SIGTERM); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyWatch pty(device.address());
    ASSERT_TRUE(pty.ReadUntil("samples 1")) << pty.screen();
    EXPECT_NE(pty.screen().find("\x1b[?1049h"), std::string::npos) << "alternate screen";
    EXPECT_NE(pty.screen().find("\x1b[?25l"), std::string::npos) << "cursor hidden";
    for (const char* row : {"cpu ", "memory ", "disk ", " connected "}) {
      EXPECT_NE(pty.screen().find(row), std::string::npos) << row;
    }
    c.quit(pty);
    EXPECT_EQ(pty.Finish(), 0);
    const std::string& screen = pty.screen();
    const std::string restore = "\x1b[?25h\x1b[?1049l";
    ASSERT_GE(screen.size(), restore.size());
    EXPECT_EQ(screen.substr(screen.size() - restore.size()), restore) << "cursor and screen back last";
    EXPECT_TRUE(pty.ModesRestored());
  }
}

}  // namespace
}  // namespace ovra::monitor
