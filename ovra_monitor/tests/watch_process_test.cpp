// ovra-monitor watch as a process: through a device that goes away and comes
// back, and as a live chart in a pseudo-terminal that must be left as found.
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testing/free_port_pair.h"
#include "testing/pty_process.h"
#include "tool_process.h"

namespace ovra::monitor {
namespace {

using testing::ChildProcess;
using testing::Count;
using testing::DeviceProcess;
using ovra_testing::PtyProcess;

TEST(WatchProcess, GoesOnAfterTheDeviceStopsAndComesBack) {
  DeviceProcess device("127.0.0.2");
  // The sample count ends the run without a signal. The device is stopped once the first sample
  // shows, so the remaining ones are expected to come over a later connection.
  ChildProcess watch({OVRA_MONITOR_PATH, "watch", "--device", device.address(), "--format",
                      "json", "--samples", "4", "--reconnect", "100"},
                     {});
  // A function and not a fixed time, so that each wait gets the full limit and a slow step does
  // not use up the next one's.
  const auto deadline = [] { return ChildProcess::Clock::now() + testing::kRunLimit; };
  ASSERT_TRUE(watch.ReadUntil("\"cpu\"", deadline())) << watch.output();
  device.Stop();
  // The loss must be reported before the restart, so that the tool has seen the break. Start
  // reuses the port, which lets the tool find the device at the same address.
  ASSERT_TRUE(watch.ReadUntil("connection lost, reconnecting", deadline())) << watch.output();
  device.Start();
  EXPECT_EQ(watch.Wait(deadline()), 0) << watch.output();

  size_t samples = 0;
  std::istringstream lines(watch.output());
  std::string line;
  while (std::getline(lines, line)) {
    // Status lines such as the lost connection share the captured output; only the samples are
    // JSON objects.
    if (line.front() != '{') continue;
    const auto sample = nlohmann::json::parse(line);
    EXPECT_EQ(sample["device"], device.address());
    EXPECT_GT(sample["time"].get<int64_t>(), 0);
    EXPECT_TRUE(sample["memory"].contains("total_bytes"));
    ++samples;
  }
  EXPECT_EQ(samples, 4u) << watch.output();
  // Once at the start and once after the restart. More is allowed, as a connection may drop again
  // while the device comes up.
  EXPECT_GE(Count(watch.output(), ": connected"), 2u) << watch.output();
}

TEST(WatchProcess, SaysWhyADeadDeviceCannotBeReachedAndEndsOnASignal) {
  const std::string dead = "127.0.0.18:" + std::to_string(ovra_testing::FreePortPair());
  ChildProcess watch({OVRA_MONITOR_PATH, "watch", "--device", dead, "--reconnect", "100"}, {});
  // Only the start of the error name is fixed, so the test does not depend on which network error
  // the refusal gives.
  ASSERT_TRUE(watch.ReadUntil(dead + ": not reachable (ERR_", ChildProcess::Clock::now() +
                                                                   testing::kRunLimit))
      << watch.output();
  // Without a sample count the tool would go on retrying, so the signal is what ends it, and
  // ending this way counts as success.
  watch.Signal(SIGTERM);
  EXPECT_EQ(watch.Wait(ChildProcess::Clock::now() + testing::kRunLimit), 0) << watch.output();
}

TEST(WatchProcess, NamesAHostThatDoesNotResolve) {
  if (testing::kResolverCrashesTheTool) GTEST_SKIP() << testing::kResolverCrashesWhy;
  // The reserved top-level name never resolves.
  ChildProcess watch(
      {OVRA_MONITOR_PATH, "watch", "--device", "nosuchdevice.invalid", "--reconnect", "100"},
      {});
  // The name comes twice: first as the device the line is about, then inside the reason.
  ASSERT_TRUE(watch.ReadUntil("nosuchdevice.invalid: cannot resolve nosuchdevice.invalid (",
                              ChildProcess::Clock::now() + testing::kRunLimit))
      << watch.output();
  watch.Signal(SIGTERM);
  EXPECT_EQ(watch.Wait(ChildProcess::Clock::now() + testing::kRunLimit), 0) << watch.output();
  // Read after the exit, so no later retry can add the wrong reason unseen.
  EXPECT_EQ(watch.output().find("not reachable"), std::string::npos) << watch.output();
}

TEST(WatchProcess, KeepsItsConnectionOnADeviceThatClosesIdleOnes) {
  // The device drops a connection after two idle seconds; the keep-alive given to the watch below
  // has to prevent that.
  DeviceProcess device("127.0.0.4", "monitor-device", {"--idle-timeout", "2"});
  // Six samples a second apart outlast the device's idle time-out twice over.
  ChildProcess watch({OVRA_MONITOR_PATH, "watch", "--device", device.address(), "--format",
                      "json", "--samples", "6", "--keepalive", "500"},
                     {});
  EXPECT_EQ(watch.Wait(ChildProcess::Clock::now() + testing::kRunLimit), 0) << watch.output();
  EXPECT_EQ(Count(watch.output(), "connection lost"), 0u) << watch.output();
  // Exactly one, where the restart test accepts more: a second connection would mean that the
  // first was not kept.
  EXPECT_EQ(Count(watch.output(), ": connected"), 1u) << watch.output();

  // Live lines only, each sample once, oldest first.
  std::vector<int64_t> times;
  std::istringstream lines(watch.output());
  for (std::string line; std::getline(lines, line);) {
    if (line.front() == '{') times.push_back(nlohmann::json::parse(line)["time"].get<int64_t>());
  }
  ASSERT_EQ(times.size(), 6u) << watch.output();
  // Strictly increasing rejects a repeat as well as a wrong order: 100, 101, 101 fails at i = 2.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]) << watch.output();
}

TEST(WatchProcess, ChartInATerminalQuitsAndLeavesTheTerminalAsItWas) {
  DeviceProcess device("127.0.0.3");
  struct Case {
    const char* what;
    std::function<void(PtyProcess&)> quit;
  };
  // The first two go through the terminal as typed bytes, \x03 being what Ctrl-C sends; SIGTERM
  // goes to the process directly. All three must end in the same clean-up.
  const Case cases[] = {
      {"q", [](PtyProcess& pty) { pty.Type("q"); }},
      {"Ctrl-C", [](PtyProcess& pty) { pty.Type("\x03"); }},
      {"SIGTERM", [](PtyProcess& pty) { pty.Signal(SIGTERM); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own process and terminal, because quitting ends them; the one device
    // serves all three.
    PtyProcess pty({OVRA_MONITOR_PATH, "watch", "--device", device.address()});
    // Waits for a sample, so that the chart is drawn with values before its rows are looked for.
    ASSERT_TRUE(pty.ReadUntil("samples 1")) << pty.screen();
    // These two sequences are the ones that the restore string below undoes, in the opposite
    // order.
    EXPECT_NE(pty.screen().find("\x1b[?1049h"), std::string::npos) << "alternate screen";
    EXPECT_NE(pty.screen().find("\x1b[?25l"), std::string::npos) << "cursor hidden";
    for (const char* row : {"cpu ", "memory ", "disk ", " connected "}) {
      EXPECT_NE(pty.screen().find(row), std::string::npos) << row;
    }
    c.quit(pty);
    // Finish comes before the tail is read, because the restoring sequences are written only as
    // the tool exits.
    EXPECT_EQ(pty.Finish(), 0);
    const std::string& screen = pty.screen();
    const std::string restore = "\x1b[?25h\x1b[?1049l";
    // Keeps the subtraction in the next check from wrapping below zero when little was drawn.
    ASSERT_GE(screen.size(), restore.size());
    EXPECT_EQ(screen.substr(screen.size() - restore.size()), restore) << "cursor and screen back last";
    EXPECT_TRUE(pty.ModesRestored());
  }
}

}  // namespace
}  // namespace ovra::monitor
