// The client's clock.
#include "timestamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace {

// The real-time clock itself on either side: time() reads the kernel's
// coarse copy, which may still show the last second while the clock shows
// the next.
time_t RealTimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST(GetCurrentTimestamp, WholeSecondsOfTheRealTimeClock) {
  const time_t before = RealTimeSeconds();
  const int64_t now = getCurrentTimestamp();
  const time_t after = RealTimeSeconds();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
