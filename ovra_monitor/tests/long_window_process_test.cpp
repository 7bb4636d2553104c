// Windows longer than one answer, as a user asks for them: a stand-in device
// that starts with two hours of synthetic samplings, far more than one
// answer holds.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tool_process.h"

namespace ovra::monitor {
namespace {

using testing::ChildProcess;
using testing::Count;
using testing::DeviceProcess;
using testing::RunTool;

// The times of the CSV's CPU rows, in their order.
std::vector<int64_t> CpuTimes(const std::string& csv) {
  std::vector<int64_t> times;
  std::istringstream lines(csv);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t kind = line.find(",cpu,");
    if (kind != std::string::npos) times.push_back(std::stoll(line.substr(kind + 5)));
  }
  return times;
}

TEST(LongWindowProcess, EverySampleAndWhereTheHistoryStarts) {
  DeviceProcess device("127.0.0.18", "long", {"--prefill", "7200", "--history", "10800"});
  const std::regex holds(device.address() +
                         ": holds samples from \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d on\n");
  struct Case {
    std::string last;
    size_t fewest_rows;  // one a second, a few missed at the seconds' edges
    bool holds_line;
  };
  const std::vector<Case> cases = {{"10m", 590, false}, {"3h", 7190, true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.last);
    const auto run = RunTool({"query", "--device", device.address(), "--last", test.last,
                              "--format", "csv", "--timeout", "10000"});
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<int64_t> times = CpuTimes(run.output);
    EXPECT_GE(times.size(), test.fewest_rows);
    EXPECT_TRUE(std::adjacent_find(times.begin(), times.end(), std::greater_equal<int64_t>()) ==
                times.end())
        << "in time order, each once";
    EXPECT_EQ(std::regex_search(run.output, holds), test.holds_line) << run.output;
  }

  const auto plot = RunTool({"plot", "--device", device.address(), "--last", "3h", "--out", "-",
                             "--timeout", "10000"},
                            ChildProcess::Output::kCaptureStdout);
  EXPECT_EQ(plot.status, 0);
  // 7200 samplings and more in 850 pixel columns: at most four points each.
  EXPECT_EQ(Count(plot.output, "<polyline"), 3u);
  EXPECT_LE(Count(plot.output, ","), 3 * 4 * 850u);
}

}  // namespace
}  // namespace ovra::monitor
