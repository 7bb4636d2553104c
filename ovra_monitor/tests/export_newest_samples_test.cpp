// What a scrape keeps of a device's answer.
#include "export/newest_samples.h"

#include <gtest/gtest.h>

namespace ovra::monitor {
namespace {

DeviceWindow Window(QueryOutcome outcome) {
  DeviceWindow window;
  window.outcome = outcome;
  // Out of order, and two CPU samples of one time: the later one wins.
  window.cpu = {{1700000002, 12.5, 4}, {1700000001, 99, 4}, {1700000002, 13, 4}};
  window.memory = {{1700000001, 1.5e9, 8e9}, {1700000002, 2e9, 8e9}};
  window.disk = {{1700000002, 1e10, 2.5e11}};
  return window;
}

TEST(KeepNewestSamples, OneSampleOfEachKindAndNothingOfAFailedQuery) {
  DeviceWindow answered = Window(QueryOutcome::kOk);
  KeepNewestSamples(answered);
  ASSERT_EQ(answered.cpu.size(), 1u);
  EXPECT_EQ(answered.cpu[0].used_percent, 13);
  ASSERT_EQ(answered.memory.size(), 1u);
  EXPECT_EQ(answered.memory[0].used_bytes, 2e9);
  ASSERT_EQ(answered.disk.size(), 1u);

  DeviceWindow none;
  KeepNewestSamples(none);
  EXPECT_TRUE(none.cpu.empty() && none.memory.empty() && none.disk.empty());

  for (QueryOutcome failed :
       {QueryOutcome::kUnreachable, QueryOutcome::kRefused, QueryOutcome::kMalformed}) {
    DeviceWindow window = Window(failed);
    KeepNewestSamples(window);
    EXPECT_TRUE(window.cpu.empty() && window.memory.empty() && window.disk.empty())
        << static_cast<int>(failed);
  }
}

}  // namespace
}  // namespace ovra::monitor
