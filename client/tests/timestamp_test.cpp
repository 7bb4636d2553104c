// The client's clock.
#include "timestamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace {

// Reading the clock before and after brackets the result, so a second passing during the test
// cannot fail it.
TEST(GetCurrentTimestamp, WholeSecondsOfTheRealTimeClock) {
  const time_t before = time(nullptr);
  const int64_t now = getCurrentTimestamp();
  const time_t after = time(nullptr);
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
