// The queue's bound and the worker's sleep, seen from child processes.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace vog {
namespace {

using testing::Lines;
using testing::RunHelper;

// 5000 records go to a pipe that nobody reads until all are logged. Beyond
// the limit records are dropped without blocking the caller; once the pipe
// is read, the worker reports the drops, and written plus reported dropped
// is what was logged, in order.
TEST(QueueTest, StalledReaderDropsBeyondTheLimitAndReportsEveryDrop) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool drops;
  } cases[] = {
      {{"stalled-reader"}, {"VOG_QUEUE_LIMIT=1000"}, true},
      {{"stalled-reader", "500"}, {"VOG_QUEUE_LIMIT=0"}, true},
      {{"stalled-reader"}, {"VOG_QUEUE_LIMIT=0"}, false},
  };
  const std::string kReportHead =
      " \x1b[38;2;255;255;000mWARN\x1b[0m \x1b[38;2;112;128;144mvog/src/logger/logger.cpp:";
  for (const auto& c : cases) {
    const std::string name = ::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env);
    const testing::HelperResult result = RunHelper(c.args, c.env);
    ASSERT_EQ(result.exit_code, 0) << name << "\n" << result.err;
    int written = 0;
    long dropped = 0;
    int last = -1;
    for (const std::string& line : Lines(result.out)) {
      const size_t record = line.find("stalled: ");
      const size_t report = line.find("\x1b[0m vog: dropped ");
      if (record != std::string::npos) {
        const int n = std::stoi(line.substr(record + 9));
        EXPECT_GT(n, last) << name;
        last = n;
        ++written;
      } else if (report != std::string::npos) {
        EXPECT_EQ(line.substr(23, kReportHead.size()), kReportHead) << name;
        long count = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + report, "\x1b[0m vog: dropped %ld records", &count), 1) << line;
        EXPECT_TRUE(line.ends_with(" records")) << line;
        dropped += count;
      } else {
        ADD_FAILURE() << name << ": unexpected line " << line;
      }
    }
    EXPECT_EQ(written + dropped, 5000) << name;
    EXPECT_EQ(dropped > 0, c.drops) << name << ": " << dropped << " dropped";
  }
}

// An idle worker sleeps until a record comes: it does not wake on a timer.
TEST(QueueTest, IdleWorkerDoesNotWakeUp) {
  const testing::HelperResult result = RunHelper({"idle-worker"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  long wake_ups = -1;
  for (const std::string& line : Lines(result.out)) std::sscanf(line.c_str(), "wake-ups %ld", &wake_ups);
  ASSERT_GE(wake_ups, 0) << result.out;
  EXPECT_LE(wake_ups, 1) << "the idle worker woke " << wake_ups << " times in one second";
}

}  // namespace
}  // namespace vog
