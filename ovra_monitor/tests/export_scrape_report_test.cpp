// What a scrape keeps of a device's answer.
#include "export/scrape_report.h"

#include <gtest/gtest.h>

namespace ovra::monitor {
namespace {

DeviceWindow Window(QueryOutcome outcome) {
  DeviceWindow window;
  window.outcome = outcome;
  // CPU runs newest first and memory oldest first, so picking by position would fail one of them:
  // the entry stamped 1700000002 is at index 0 here and at index 1 in memory.
  window.cpu = {{1700000002, 12.5, 4}, {1700000001, 99, 4}};
  window.memory = {{1700000001, 1.5e9, 8e9}, {1700000002, 2e9, 8e9}};
  window.disk = {{1700000002, 1e10, 2.5e11}};
  return window;
}

TEST(ReportDevice, TheNewestSamplesOfAnAnswerAndNothingOfAFailedQuery) {
  const struct {
    QueryOutcome outcome;
    bool shown;
  } cases[] = {
      {QueryOutcome::kOk, true},
      {QueryOutcome::kUnreachable, false},
      {QueryOutcome::kRefused, false},
      {QueryOutcome::kMalformed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    // The window is filled for the failed outcomes too, so empty newest samples below show that
    // the outcome withheld them, not a lack of data.
    const DeviceReport report = ReportDevice(Window(c.outcome), {}, {});
    // Only what is shown is held.
    EXPECT_TRUE(report.window.cpu.empty() && report.window.memory.empty() &&
                report.window.disk.empty());
    EXPECT_EQ(report.window.outcome, c.outcome);
    if (!c.shown) {
      EXPECT_FALSE(report.newest.cpu || report.newest.memory || report.newest.disk);
      continue;
    }
    // The older entries carry other values, 99 for CPU and 1.5e9 for memory, so a wrong pick
    // shows.
    EXPECT_EQ(report.newest.time, 1700000002);
    EXPECT_EQ(report.newest.cpu, (CpuSample{1700000002, 12.5, 4}));
    EXPECT_EQ(report.newest.memory, (UsageSample{1700000002, 2e9, 8e9}));
    EXPECT_EQ(report.newest.disk, (UsageSample{1700000002, 1e10, 2.5e11}));
  }
}

}  // namespace
}  // namespace ovra::monitor
