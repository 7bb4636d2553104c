// Stamps turned into real time, against the real-time clock read beside them.
#include "logger/stamp_clock.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vog {
namespace {

// Far below the console's milliseconds, far above the reads' own spread; a
// counter rate off by 1% would be off by a millisecond here.
constexpr int64_t kTolerance = 200'000;

struct Stamped {
  int64_t before;
  uint64_t stamp;
  int64_t after;
};

Stamped StampNow(const StampClock& clock) {
  Stamped stamped;
  stamped.before = StampClock::RealNs();
  stamped.stamp = clock.Now();
  stamped.after = StampClock::RealNs();
  return stamped;
}

// Records stamped 100 ms, 50 ms and a moment before they are written take
// the times at which they were stamped, whether the converter read the
// clocks before a stamp was taken (it reads them again) or after.
TEST(StampClockTest, StampsConvertToTheTimeTheyWereTaken) {
  const StampClock clock;
  StampClock::Converter times(clock);
  std::vector<Stamped> stamps;
  const auto expect_time = [&times](const Stamped& stamped) {
    const int64_t time = times.RealNs(stamped.stamp);
    EXPECT_GE(time, stamped.before - kTolerance);
    EXPECT_LE(time, stamped.after + kTolerance);
  };
  for (int i = 0; i < 3; ++i) {
    stamps.push_back(StampNow(clock));
    expect_time(stamps.back());
    std::this_thread::sleep_for(std::chrono::milliseconds(i < 2 ? 50 : 0));
  }
  for (const Stamped& stamped : stamps) expect_time(stamped);
}

// An unstamped record, and a stamp newer than every reading, take the time
// of a reading made for them; a stamp older than the clock takes the clock's
// first reading. No stamp makes a time outside the readings.
TEST(StampClockTest, StampsOutsideTheReadingsTakeTheNearestReading) {
  const int64_t before_clock = StampClock::RealNs();
  const StampClock clock;
  const int64_t after_clock = StampClock::RealNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  StampClock::Converter times(clock);
  for (const uint64_t stamp : {StampClock::kUnstamped, clock.Now() + 1'000'000'000, UINT64_MAX}) {
    const int64_t before = StampClock::RealNs();
    const int64_t time = times.RealNs(stamp);
    EXPECT_GE(time, before) << stamp;
    EXPECT_LE(time, StampClock::RealNs()) << stamp;
  }
  EXPECT_GE(times.RealNs(1), before_clock);
  EXPECT_LE(times.RealNs(1), after_clock);
}

}  // namespace
}  // namespace vog
