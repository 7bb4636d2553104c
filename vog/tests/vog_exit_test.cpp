// What the logger does around process exit, seen from a child process.
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "testing/private_dev_log.h"

namespace vog {
namespace {

using testing::Lines;
using testing::RunHelper;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of `out`, without the switch-on record that the logger queues when
// it is created: the teardown writes it too when the worker has not yet taken
// it, which depends on timing.
std::vector<std::string> RecordLines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::string& line : Lines(out)) {
    if (!Contains(line, "vog.syslog: enabled")) lines.push_back(std::move(line));
  }
  return lines;
}

TEST(ExitTest, ProcessThatNeverLogsStartsNoThreadAndWritesNothing) {
  const testing::HelperResult result = RunHelper({"idle"});
  EXPECT_EQ(result.exit_code, 0) << "a thread was started";
  EXPECT_EQ(result.out, "");
}

TEST(ExitTest, RecordLoggedJustBeforeMainReturnsIsWritten) {
  const testing::HelperResult result = RunHelper({"last-words"});
  EXPECT_EQ(result.exit_code, 0);
  const std::vector<std::string> lines = RecordLines(result.out);
  ASSERT_EQ(lines.size(), 1u) << result.out;
  EXPECT_TRUE(Contains(lines[0], "main.cpp:7\x1b[0m exit: last words"));
}

TEST(ExitTest, QuietWorkerWritesNothingButTheTeardownDrainWritesWhatIsQueued) {
  const testing::HelperResult result = RunHelper({"quiet-drain"});
  EXPECT_EQ(result.exit_code, 0);
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  EXPECT_TRUE(Contains(lines[0], "main.cpp:2\x1b[0m exit: still queued at exit"));
  // The queued switch record is written like an ordinary DEBUG record.
  EXPECT_TRUE(Contains(lines[1], " \x1b[38;2;000;255;255mDEBUG\x1b[0m \x1b[38;2;112;128;144mvog/src/logger/logger.cpp:"));
  EXPECT_TRUE(Contains(lines[1], "\x1b[0m vog.syslog: disabled"));
}

TEST(ExitTest, CallsAfterTheTeardownAreWrittenAtOnceAndDoNotCrash) {
  const testing::HelperResult result = RunHelper({"after-teardown"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> lines = RecordLines(result.out);
  ASSERT_EQ(lines.size(), 3u) << result.out;
  EXPECT_TRUE(Contains(lines[0], "exit: from main"));
  EXPECT_TRUE(Contains(lines[1], "exit: from a late exit handler"));
  EXPECT_TRUE(Contains(lines[2], "vog.syslog: disabled"));
}

// Each of four threads logs "<thread> <n>" with n counting up from 0 while
// main returns: every thread's lines must count up by one, with no gap, no
// repeat and no swap, for as long as the process lived.
TEST(ExitTest, ThreadsStillLoggingAtExitKeepTheirOrderAndLoseNothing) {
  for (int run = 0; run < 3; ++run) {
    const testing::HelperResult result = RunHelper({"exit-while-logging"}, {"VOG_QUEUE_LIMIT=0"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> lines = RecordLines(result.out);
    // The process may end inside the write of its last line.
    if (!result.out.empty() && result.out.back() != '\n') lines.pop_back();
    std::vector<int> next(4);
    ASSERT_TRUE(testing::InThreadOrder(lines, next)) << "run " << run;
    // Each thread had logged 2000 records when main returned.
    for (const int count : next) EXPECT_GE(count, 2000) << "run " << run;
  }
}

TEST(ExitTest, FatalRecordIsWrittenBeforeTheProcessDies) {
  for (const char* scenario : {"fatal-then-abort", "fatal-then-exit"}) {
    const testing::HelperResult result = RunHelper({scenario});
    const std::vector<std::string> lines = RecordLines(result.out);
    ASSERT_EQ(lines.size(), 4u) << scenario << ":\n" << result.out;
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(Contains(lines[i], "main.cpp:" + std::to_string(i + 1) + "\x1b[0m dying: record " +
                                         std::to_string(i + 1)))
          << scenario << ": " << lines[i];
    }
    EXPECT_TRUE(Contains(lines[3], "FATAL\x1b[0m \x1b[38;2;112;128;144mmain.cpp:4\x1b[0m dying: last words"))
        << scenario << ": " << lines[3];
  }
}

// A child logs 2000 records into a pipe and returns from main. When nobody
// reads the pipe, the process still ends once no byte could be written for
// 2 s, and the system log learns how many records the console lost; a slow
// reader gets every record.
TEST(ExitTest, ExitBehindAStalledReaderEndsAndCountsWhatWasNotWritten) {
  for (const char* mode : {"stalled", "slow"}) {
    const testing::HelperResult result = RunHelper({"exit-behind-reader", mode});
    if (result.exit_code == ovra_testing::kNoPrivateDevLog) GTEST_SKIP() << "needs a private mount namespace (root): " << result.err;
    ASSERT_EQ(result.exit_code, 0) << mode << "\n" << result.err;
    long exit_ms = -1;
    long lines = -1;
    long unwritten = -1;
    for (const std::string& line : Lines(result.err)) {
      std::sscanf(line.c_str(), "exit-ms %ld", &exit_ms);
      std::sscanf(line.c_str(), "lines %ld", &lines);
      const size_t at = line.find("]: vog: ");
      if (at != std::string::npos) {
        ASSERT_EQ(std::sscanf(line.c_str() + at, "]: vog: %ld records not written to the console", &unwritten), 1)
            << line;
      }
    }
    ASSERT_GE(exit_ms, 0) << result.err;
    if (std::string(mode) == "stalled") {
      // The pipe holds some of the records; the rest are counted.
      EXPECT_GT(unwritten, 0) << result.err;
      EXPECT_LT(unwritten, 2000) << result.err;
      EXPECT_GE(exit_ms, 1900);
      EXPECT_LT(exit_ms, 2000 + 3000) << "the margin is for a loaded machine";
    } else {
      EXPECT_EQ(unwritten, -1) << result.err;
      EXPECT_GE(lines, 2000) << result.err;
    }
  }
}

}  // namespace
}  // namespace vog
