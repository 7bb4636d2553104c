// The stop flag's waits: their time, and a Set() from another thread.
#include "base/stop_flag.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ovra {
namespace {

using namespace std::chrono_literals;

TEST(StopFlagTest, WaitLastsItsTimeUnlessSet) {
  StopFlag flag;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(flag.WaitFor(20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_FALSE(flag.WaitFor(0ms));
  EXPECT_FALSE(flag.WaitFor(-1ms));
  flag.Set();
  EXPECT_TRUE(flag.is_set());
  EXPECT_TRUE(flag.WaitFor(1h));
}

TEST(StopFlagTest, SetEndsAWaitInProgress) {
  StopFlag flag;
  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    flag.Set();
  });
  // Ends well within the hour: a missed wake-up would hang the test.
  EXPECT_TRUE(flag.WaitFor(1h));
  setter.join();
}

}  // namespace
}  // namespace ovra
