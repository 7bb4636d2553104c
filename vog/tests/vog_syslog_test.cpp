// System-log output, received on a /dev/log socket that the test provides in
// a private mount namespace of the child process.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "testing/private_dev_log.h"

namespace vog {
namespace {

using testing::Lines;

// Runs a system-log scenario and returns the datagrams it received.
std::vector<std::string> RunScenario(const std::string& scenario, pid_t* pid,
                                     testing::HelperStdout stdout_mode = testing::HelperStdout::kCaptured) {
  const testing::HelperResult result = testing::RunHelper({scenario}, {}, stdout_mode);
  if (result.exit_code == ovra_testing::kNoPrivateDevLog) return {"skip: " + result.err};
  EXPECT_EQ(result.exit_code, 0) << result.err;
  *pid = result.pid;
  return Lines(result.err);
}

std::regex Datagram(int priority, pid_t pid, const std::string& text) {
  // Appended piece by piece: GCC 12 at -O3 takes "<" + std::string for an
  // overlapping copy (-Wrestrict).
  std::string pattern = "<";
  pattern += std::to_string(priority);
  pattern += R"(>[A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d vog_test_helper\[)";
  pattern += std::to_string(pid);
  pattern += "\\]: ";
  pattern += text;
  return std::regex(pattern);
}

TEST(SyslogTest, RecordsGoOutWithLocal7UntilDisabled) {
  pid_t pid = -1;
  const std::vector<std::string> datagrams = RunScenario("syslog-default", &pid);
  if (!datagrams.empty() && datagrams[0].rfind("skip: ", 0) == 0) {
    GTEST_SKIP() << "needs a private mount namespace (root): " << datagrams[0];
  }
  // LOCAL7 (23 << 3) | LOG_ERR (3) = 187; a level beyond FATAL gets FATAL's
  // LOG_CRIT (2). The record after DisableSyslog goes to the console only.
  ASSERT_EQ(datagrams.size(), 2u) << ::testing::PrintToString(datagrams);
  EXPECT_TRUE(std::regex_match(datagrams[0], Datagram(187, pid, "net\\.conn: link down"))) << datagrams[0];
  EXPECT_TRUE(std::regex_match(datagrams[1], Datagram(186, pid, "net\\.conn: beyond FATAL"))) << datagrams[1];
}

TEST(SyslogTest, FacilityChangeAppliesToRecordsStillQueued) {
  pid_t pid = -1;
  const std::vector<std::string> datagrams = RunScenario("syslog-facility", &pid);
  if (!datagrams.empty() && datagrams[0].rfind("skip: ", 0) == 0) {
    GTEST_SKIP() << "needs a private mount namespace (root): " << datagrams[0];
  }
  // LOCAL0 (16 << 3): LOG_ERR gives 131, LOG_WARNING 132.
  ASSERT_EQ(datagrams.size(), 2u) << ::testing::PrintToString(datagrams);
  EXPECT_TRUE(std::regex_match(datagrams[0], Datagram(131, pid, "net\\.conn: queued before the change")))
      << datagrams[0];
  EXPECT_TRUE(std::regex_match(datagrams[1], Datagram(132, pid, "net\\.conn: logged after the change")))
      << datagrams[1];
}

// The process ends right after a FATAL record, without a Flush: the record
// is in the system log all the same. LOCAL7 with LOG_CRIT: 186.
TEST(SyslogTest, FatalRecordIsThereBeforeLogReturns) {
  pid_t pid = -1;
  const std::vector<std::string> datagrams = RunScenario("syslog-fatal", &pid);
  if (!datagrams.empty() && datagrams[0].rfind("skip: ", 0) == 0) {
    GTEST_SKIP() << "needs a private mount namespace (root): " << datagrams[0];
  }
  ASSERT_EQ(datagrams.size(), 1u) << ::testing::PrintToString(datagrams);
  EXPECT_TRUE(std::regex_match(datagrams[0], Datagram(186, pid, "net\\.conn: going down"))) << datagrams[0];
}

// Records still queued at exit are written by the teardown's drain, which
// must not bring back the system log that the program turned off.
TEST(SyslogTest, DrainAtExitKeepsTheSystemLogOff) {
  pid_t pid = -1;
  const std::vector<std::string> datagrams = RunScenario("syslog-off-at-exit", &pid);
  if (!datagrams.empty() && datagrams[0].rfind("skip: ", 0) == 0) {
    GTEST_SKIP() << "needs a private mount namespace (root): " << datagrams[0];
  }
  EXPECT_TRUE(datagrams.empty()) << ::testing::PrintToString(datagrams);
}

// Started with standard output closed, the process's system-log socket
// takes descriptor 1: console lines must not go there.
TEST(SyslogTest, ConsoleLinesStayOffTheDescriptorThatStandardOutputLeftFree) {
  pid_t pid = -1;
  const std::vector<std::string> datagrams =
      RunScenario("syslog-console", &pid, testing::HelperStdout::kClosed);
  if (!datagrams.empty() && datagrams[0].rfind("skip: ", 0) == 0) {
    GTEST_SKIP() << "needs a private mount namespace (root): " << datagrams[0];
  }
  ASSERT_EQ(datagrams.size(), 2u) << ::testing::PrintToString(datagrams);
  EXPECT_TRUE(std::regex_match(datagrams[0], Datagram(187, pid, "net\\.conn: first"))) << datagrams[0];
  EXPECT_TRUE(std::regex_match(datagrams[1], Datagram(187, pid, "net\\.conn: second"))) << datagrams[1];
}

// Children forked while another thread keeps switching the system log on and
// off: each child writes its record to the system log instead of hanging on
// a lock that the other thread held at the fork.
TEST(SyslogTest, ChildForkedDuringASwitchCanWriteToTheSystemLog) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime does not support this fork";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizers' runtime does not support this fork";
#endif
#endif
  pid_t pid = -1;
  const std::vector<std::string> datagrams = RunScenario("syslog-fork", &pid);
  if (!datagrams.empty() && datagrams[0].rfind("skip: ", 0) == 0) {
    GTEST_SKIP() << "needs a private mount namespace (root): " << datagrams[0];
  }
  ASSERT_EQ(datagrams.size(), 30u) << ::testing::PrintToString(datagrams);
  for (size_t child = 0; child < datagrams.size(); ++child) {
    EXPECT_NE(datagrams[child].find("fork: child " + std::to_string(child)), std::string::npos) << datagrams[child];
  }
}

}  // namespace
}  // namespace vog
