// The logger under a clock that stands still or steps back (libfaketime, as
// users run their own tests): the lines' stamps change and nothing else.
// Every record is written, each thread's in order; the worker still goes to
// sleep when idle; the process exits promptly, also behind a stalled reader.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "testing/child_process.h"
#include "testing/fake_clock.h"

namespace vog {
namespace {

using namespace std::chrono_literals;
using ovra_testing::ChildProcess;

constexpr char kFrozenAt[] = "2023-11-14 22:13:20";

std::vector<std::string> With(std::vector<std::string> environment, const std::vector<std::string>& more) {
  environment.insert(environment.end(), more.begin(), more.end());
  return environment;
}

class FakeClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ovra_testing::FakeClockAvailable()) GTEST_SKIP() << "no fake clock in this build";
  }
};

// Two threads log 5000 records each and main returns: all 10,000 lines come
// out in each thread's order, and the process ends within a second.
TEST_F(FakeClockTest, EveryRecordIsWrittenInOrderAndTheProcessExits) {
  const std::string clock_file = ::testing::TempDir() + "vog_clock_time";
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::vector<std::string> args;
  } cases[] = {
      {"frozen", ovra_testing::FrozenClock(kFrozenAt), {"two-threads"}},
      {"stepped back an hour half-way", ovra_testing::ClockFromFile(clock_file),
       {"two-threads", "2023-11-14 21:13:20"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(clock_file) << kFrozenAt << '\n';
    std::vector<std::string> argv = {VOG_TEST_HELPER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess helper(argv, With(c.environment, {"VOG_QUEUE_LIMIT=0"}),
                        ChildProcess::Output::kCaptureStdout);
    ASSERT_EQ(helper.Wait(ChildProcess::Clock::now() + 30s), 0) << helper.output();
    EXPECT_LT(helper.exit_time() - helper.start_time(), 1s);

    std::vector<std::string> records;
    for (std::string& line : testing::Lines(helper.output())) {
      if (line.find("vog.syslog: ") == std::string::npos) records.push_back(std::move(line));
    }
    std::vector<int> counts(2);
    EXPECT_TRUE(testing::InThreadOrder(records, counts));
    EXPECT_EQ(counts, std::vector<int>({5000, 5000}));
    if (std::string(c.name) == "frozen") {
      EXPECT_NE(records.front().find("2023-11-14 22:13:20.000"), std::string::npos) << records.front();
    }
  }
  std::filesystem::remove(clock_file);
}

// The idle worker goes to sleep, and stays asleep, without a clock to tell
// it how long it has been idle.
TEST_F(FakeClockTest, IdleWorkerStillSleeps) {
  ChildProcess helper({VOG_TEST_HELPER, "idle-worker"}, ovra_testing::FrozenClock(kFrozenAt),
                      ChildProcess::Output::kCaptureStdout);
  ASSERT_EQ(helper.Wait(ChildProcess::Clock::now() + 30s), 0) << helper.output();
  long wake_ups = -1;
  for (const std::string& line : testing::Lines(helper.output())) std::sscanf(line.c_str(), "wake-ups %ld", &wake_ups);
  ASSERT_GE(wake_ups, 0) << helper.output();
  EXPECT_LE(wake_ups, 1) << "the idle worker woke " << wake_ups << " times in one second";
}

// Behind a reader that never reads, the exit gives up on the console once no
// byte could be written for VOG_EXIT_STALL_MS, counted without the clock.
TEST_F(FakeClockTest, ExitBehindAStalledReaderStillEnds) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::optional<int> status;
  ChildProcess::Clock::duration took{};
  {
    ChildProcess helper({VOG_TEST_HELPER, "two-threads"},
                        With(ovra_testing::FrozenClock(kFrozenAt), {"VOG_EXIT_STALL_MS=500"}), pipe_fds[1]);
    status = helper.Wait(ChildProcess::Clock::now() + 30s);
    took = helper.exit_time() - helper.start_time();
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  ASSERT_EQ(status, 0);
  EXPECT_LT(took, 1500ms);
}

}  // namespace
}  // namespace vog
