// What the tools leave in the system log, read on a private /dev/log: nothing
// without -v, however often they try a dead device; with -v the wrapper's
// records, as before the tools had -v.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/private_dev_log.h"
#include "tool_process.h"

namespace ovra::monitor::testing {
namespace {

struct ToolCase {
  const char* name;
  std::vector<std::string> args;  // after the command's name, before the device
  // A live view: runs until it has reported the dead device, then SIGTERM.
  bool live = false;
};

void PrintTo(const ToolCase& tool, std::ostream* out) { *out << tool.name; }

// A temporary file, removed when it goes.
class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/ovra-syslog-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    close(fd);
    path_ = name;
  }
  ~TempFile() { unlink(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  std::string Text() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

struct SystemLogRun {
  int status = -1;
  std::string output;     // the tool's standard output and error
  std::string datagrams;  // what reached /dev/log, one a line
};

// Runs the tool against a dead device with a private /dev/log.
SystemLogRun RunWithDevLog(const ToolCase& tool, bool verbose) {
  const std::string dead = "127.0.0.19:" + std::to_string(ovra_testing::FreePortPair());
  std::vector<std::string> argv = {OVRA_MONITOR_PATH};
  argv.insert(argv.end(), tool.args.begin(), tool.args.end());
  argv.insert(argv.end(), {"--device", dead});
  if (verbose) argv.push_back("-v");
  TempFile datagrams;
  ChildProcess run(ovra_testing::WithPrivateDevLog(datagrams.path(), argv), {});
  const auto deadline = ChildProcess::Clock::now() + kRunLimit;
  if (tool.live) {
    // The refusal's record is logged before the line that reports it.
    if (run.ReadUntil(dead + ": not reachable", deadline)) run.Signal(SIGTERM);
  }
  SystemLogRun result;
  result.status = run.Wait(deadline).value_or(-1);
  result.output = run.output();
  result.datagrams = datagrams.Text();
  return result;
}

class ToolSystemLog : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolSystemLog, NothingWithoutVerbose) {
  const SystemLogRun run = RunWithDevLog(GetParam(), /*verbose=*/false);
  if (run.status == ovra_testing::kNoPrivateDevLog) GTEST_SKIP() << run.output;
  ASSERT_NE(run.status, -1) << "did not end: " << run.output;
  EXPECT_NE(run.output.find("not reachable"), std::string::npos) << run.output;
  EXPECT_EQ(run.datagrams, "");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolSystemLog,
    ::testing::Values(ToolCase{"query", {"query", "--last", "10s"}},
                      ToolCase{"plot", {"plot", "--last", "10s", "--out", "/dev/null"}},
                      ToolCase{"top", {"top", "--once"}},
                      ToolCase{"watch", {"watch", "--reconnect", "100"}, /*live=*/true}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

// The same run with -v: the wrapper's record of the refusal is there, so the
// runs above had a system log to write to.
TEST(ToolSystemLogVerbose, QueryWritesTheWrappersRecords) {
  const SystemLogRun run =
      RunWithDevLog(ToolCase{"query", {"query", "--last", "10s"}}, /*verbose=*/true);
  if (run.status == ovra_testing::kNoPrivateDevLog) GTEST_SKIP() << run.output;
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.datagrams.find("Please check, Error code is ["), std::string::npos)
      << run.datagrams;
}

}  // namespace
}  // namespace ovra::monitor::testing
