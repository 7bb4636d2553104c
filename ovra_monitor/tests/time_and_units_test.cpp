// How the tool reads times and durations, and writes sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "cli/time_window.h"
#include "output/units.h"

namespace ovra::monitor {
namespace {

// Local time is Central European for the test, whatever the machine's zone.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv. An unset variable is
    // kept apart from an empty one, so TearDown can restore either.
    saved_ = zone == nullptr ? std::nullopt : std::optional<std::string>(zone);
    // In POSIX notation the sign is reversed: CET-1 is one hour ahead of UTC. Summer time runs
    // from the last Sunday of March to the last Sunday of October. The rule is spelled out, so no
    // time zone database is needed.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the C library read TZ again.
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(ParseDuration, UnitsAndRefusals) {
  EXPECT_EQ(ParseDuration("90s"), 90);
  EXPECT_EQ(ParseDuration("90"), 90);
  EXPECT_EQ(ParseDuration("10m"), 600);
  EXPECT_EQ(ParseDuration("1h"), 3600);
  EXPECT_EQ(ParseDuration("2d"), 172800);
  // The last value is 86,400,000,000 seconds, which fits int64_t, so it is refused for its length
  // and not for overflow.
  for (const char* bad : {"", "s", "0s", "-5m", "5x", "1.5h", "10 m", "99999999999999999999s",
                          "1000000d"}) {
    EXPECT_FALSE(ParseDuration(bad).has_value()) << bad;
  }
}

TEST_F(LocalZone, TimePointsInEpochUtcOffsetAndLocalTime) {
  struct Case {
    const char* text;
    int64_t seconds;
  };
  // An offset is subtracted: 23:13:20+01:00 is 22:13:20Z. Without seconds the time counts from
  // :00, 20 seconds earlier.
  const Case cases[] = {
      {"1700000000", 1'700'000'000},
      {"2023-11-14T22:13:20Z", 1'700'000'000},
      {"2023-11-14 22:13:20z", 1'700'000'000},
      {"2023-11-14T23:13:20+01:00", 1'700'000'000},
      {"2023-11-14T17:13:20-0500", 1'700'000'000},
      {"2023-11-15T00:13:20+02", 1'700'000'000},
      {"2023-11-14T22:13Z", 1'699'999'980},
      // Local: CET in November (UTC+1), CEST in July (UTC+2).
      {"2023-11-14T23:13:20", 1'700'000'000},
      {"2023-07-01T02:00:00", 1'688'169'600},
  };
  // An empty result compares unequal, so a refused text fails its case without a throw.
  for (const Case& c : cases) EXPECT_EQ(ParseTimePoint(c.text), c.seconds) << c.text;
  // April 31 and hour 24 must be refused, not carried over into the next day as mktime would do.
  for (const char* bad : {"", "yesterday", "-5", "2023-11-14", "2023-13-01T00:00:00",
                          "2023-04-31T00:00:00", "2023-11-14T24:00:00", "2023-11-14T22:13:20+25:00",
                          "2023-11-14T22:13:20 UTC", "2023-11-14T22:13:20Zjunk"}) {
    EXPECT_FALSE(ParseTimePoint(bad).has_value()) << bad;
  }
}

TEST(FormatBytes, BinaryUnitsWithOneDecimal) {
  EXPECT_EQ(FormatBytes(0), "0 B");
  EXPECT_EQ(FormatBytes(1023), "1023 B");
  EXPECT_EQ(FormatBytes(1024), "1.0 KiB");
  // 1.9 times 2^30; the next value is about 251.97 GiB and rounds up to 252.0.
  EXPECT_EQ(FormatBytes(2040109465.6), "1.9 GiB");
  EXPECT_EQ(FormatBytes(270553174016.0), "252.0 GiB");
  // EiB is the largest unit, so bigger values just grow in number.
  EXPECT_EQ(FormatBytes(5.0 * (1ULL << 60) * 1024), "5120.0 EiB");
}

}  // namespace
}  // namespace ovra::monitor
