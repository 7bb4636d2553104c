// What the logger does around process exit, seen from a child process.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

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

}  // namespace
}  // namespace vog
