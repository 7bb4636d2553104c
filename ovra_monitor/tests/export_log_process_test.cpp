// The exporter's log as an operator reads it: one line when a device goes
// down, naming it, not one a scrape; --log.level; and nothing in the system
// log while its output is not a terminal (under systemd the output is the
// journal already). Each exporter runs with a private /dev/log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "testing/free_port_pair.h"
#include "testing/private_dev_log.h"

namespace ovra::monitor::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr milliseconds kGenerous{20000};

std::string DeadDevice(const std::string& host) {
  return host + ":" + std::to_string(ovra_testing::FreePortPair());
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of `text` that contain `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// An exporter on a free port, started with a private /dev/log, its output
// into a file of `folder`; Stop() ends it with SIGTERM.
class LoggedExporter {
 public:
  LoggedExporter(const TempFolder& folder, const std::vector<std::string>& arguments)
      : folder_(folder),
        port_(ovra_testing::FreePortPair()),
        process_(ovra_testing::WithPrivateDevLog(folder.File("datagrams"), Argv(arguments)),
                 folder.File("exporter.log")) {}

  // False when the exporter did not come up; `skip` then says whether a
  // private /dev/log could not be made.
  [[nodiscard]] bool Ready(bool* skip) {
    const bool up = Eventually(kGenerous, [&] {
      return HttpGet(port_, "/-/healthy").has_value() || !Running();
    });
    *skip = exit_status_ == ovra_testing::kNoPrivateDevLog;
    return up && !exit_status_;
  }
  int port() const { return port_; }
  void Scrape() const { (void)HttpGet(port_, "/metrics"); }
  [[nodiscard]] std::optional<int> Stop() {
    process_.Signal(SIGTERM);
    return process_.Wait(kGenerous);
  }
  std::string Output() const { return process_.Output(); }
  std::string Datagrams() const { return FileText(folder_.File("datagrams")); }

 private:
  std::vector<std::string> Argv(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {OVRA_MONITOR_PATH, "export", "--listen",
                                     "127.0.0.1:" + std::to_string(port_), "--timeout", "300"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
  bool Running() {
    if (!exit_status_) exit_status_ = process_.Wait(milliseconds(0));
    return !exit_status_;
  }

  const TempFolder& folder_;
  int port_;
  TestProcess process_;
  std::optional<int> exit_status_;
};

TEST(ExportLog, TwoDeadDevicesOverFiveScrapesGiveOneLineEach) {
  TempFolder folder;
  const std::string first = DeadDevice("127.0.0.5"), second = DeadDevice("127.0.0.6");
  LoggedExporter exporter(folder, {"--device", first, "--device", second});
  bool skip = false;
  const bool ready = exporter.Ready(&skip);
  if (skip) GTEST_SKIP() << "no private /dev/log: " << exporter.Output();
  ASSERT_TRUE(ready) << exporter.Output();
  for (int scrape = 0; scrape < 5; ++scrape) exporter.Scrape();
  ASSERT_EQ(exporter.Stop(), 0) << exporter.Output();

  const std::string output = exporter.Output();
  const std::vector<std::string> down = LinesWith(output, " is down: ");
  ASSERT_EQ(down.size(), 2u) << output;
  EXPECT_THAT(down[0] + down[1], HasSubstr("device " + first + " is down: not reachable"));
  EXPECT_THAT(down[0] + down[1], HasSubstr("device " + second + " is down: not reachable"));
  // The wrapper's records are for debug; the output is no terminal, so the
  // system log gets nothing.
  EXPECT_THAT(output, Not(HasSubstr("Please check")));
  EXPECT_EQ(exporter.Datagrams(), "");
}

// A device that stops and starts again: one line each way, naming it by
// address and by the identifier it gave when it was first reached.
TEST(ExportLog, DeviceThatGoesDownAndComesBackGivesOneLineEachWay) {
  TempFolder folder;
  StandInDevice device(folder, "127.0.0.7");
  LoggedExporter exporter(folder, {"--device", device.Label()});
  bool skip = false;
  const bool ready = exporter.Ready(&skip);
  if (skip) GTEST_SKIP() << "no private /dev/log: " << exporter.Output();
  ASSERT_TRUE(ready) << exporter.Output();
  const auto up = [&](const char* value) {
    return Eventually(kGenerous, [&] {
      const auto answer = HttpGet(exporter.port(), "/metrics");
      return answer && answer->body.find("ovra_device_up{device=\"" + device.Label() + "\"} " +
                                         value) != std::string::npos;
    });
  };
  ASSERT_TRUE(up("1"));
  device.process().Signal(SIGTERM);
  ASSERT_EQ(device.process().Wait(kGenerous), 0);
  ASSERT_TRUE(up("0"));
  exporter.Scrape();
  StandInDevice again(folder, device);
  ASSERT_TRUE(up("1"));
  exporter.Scrape();
  ASSERT_EQ(exporter.Stop(), 0) << exporter.Output();

  const std::string output = exporter.Output();
  const std::vector<std::string> down = LinesWith(output, " is down: ");
  const std::vector<std::string> back = LinesWith(output, " is up");
  ASSERT_EQ(down.size(), 1u) << output;
  ASSERT_EQ(back.size(), 1u) << output;
  EXPECT_THAT(down[0], HasSubstr("device " + device.Label() + " (id "));
  EXPECT_THAT(back[0], HasSubstr("device " + device.Label() + " (id "));
}

struct LevelCase {
  const char* level;
  bool start;    // "listening on", INFO
  bool down;     // "is down", WARN
  bool wrapper;  // the wrapper's records, DEBUG in the exporter
};

void PrintTo(const LevelCase& level, std::ostream* out) { *out << level.level; }

class ExportLogLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ExportLogLevel, WritesWhatTheLevelLetsThrough) {
  const LevelCase& level = GetParam();
  TempFolder folder;
  LoggedExporter exporter(folder, {"--device", DeadDevice("127.0.0.8"), "--log.level",
                                   level.level});
  bool skip = false;
  const bool ready = exporter.Ready(&skip);
  if (skip) GTEST_SKIP() << "no private /dev/log: " << exporter.Output();
  ASSERT_TRUE(ready) << exporter.Output();
  exporter.Scrape();
  ASSERT_EQ(exporter.Stop(), 0) << exporter.Output();
  const std::string output = exporter.Output();
  EXPECT_EQ(output.find("listening on") != std::string::npos, level.start) << output;
  EXPECT_EQ(output.find(" is down: ") != std::string::npos, level.down) << output;
  EXPECT_EQ(output.find("Please check, Error code is [") != std::string::npos, level.wrapper)
      << output;
}

INSTANTIATE_TEST_SUITE_P(Levels, ExportLogLevel,
                         ::testing::Values(LevelCase{"debug", true, true, true},
                                           LevelCase{"info", true, true, false},
                                           LevelCase{"warn", false, true, false},
                                           LevelCase{"error", false, false, false}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                           return std::string(info.param.level);
                         });

}  // namespace
}  // namespace ovra::monitor::testing
