/*
 * Feeds literal /proc text and hand-built counters to the parsers and to CpuPercent, then compares
 * values, error texts and percentages. The table-driven tests print the row's text or name, so a
 * broken row can be told from the others. The last test chains ParseProcStat into CpuPercent to
 * check both together.
 */
#include "monitor/proc_parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ovra_device {
namespace {

// Recorded from a 2-CPU host, with guest time in the last two columns.
constexpr char kProcStat[] =
    "cpu  4688 10 3429 76349 279 3 99 7 50 5\n"
    "cpu0 1614 0 1469 39276 14 0 45 0 0 0\n"
    "cpu1 3074 10 1960 37073 264 3 54 7 50 5\n"
    "intr 1290344 0 9 0 0 0 0 0 0 0 0 0 0 156 0 0 0 0 0 0 0\n"
    "ctxt 2381934\n"
    "btime 1765897000\n"
    "processes 8123\n";

// MemFree sits between the two wanted rows with a different value, so a parser that took the wrong
// row or expected them side by side would fail.
constexpr char kMeminfo[] =
    "MemTotal:       24683500 kB\n"
    "MemFree:        23000000 kB\n"
    "MemAvailable:   24356552 kB\n"
    "Buffers:           12345 kB\n"
    "HugePages_Total:       0\n"
    "Hugepagesize:       2048 kB\n";

// The guest columns 50 and 5 would raise the total from 84864 to 84919 if they were added.
TEST(ParseProcStatTest, ReadsTheAggregateLineWithoutGuestTime) {
  const ovra::Result<CpuTimes> times = ParseProcStat(kProcStat);
  ASSERT_TRUE(times.ok()) << times.error();
  EXPECT_EQ(times->user, 4688u);
  EXPECT_EQ(times->nice, 10u);
  EXPECT_EQ(times->system, 3429u);
  EXPECT_EQ(times->idle, 76349u);
  EXPECT_EQ(times->iowait, 279u);
  EXPECT_EQ(times->irq, 3u);
  EXPECT_EQ(times->softirq, 99u);
  EXPECT_EQ(times->steal, 7u);
  EXPECT_EQ(times->Total(), 4688u + 10 + 3429 + 76349 + 279 + 3 + 99 + 7);
  EXPECT_EQ(times->Idle(), 76349u + 279);
}

// With iowait absent, Idle() is the idle column alone: 4 of the 10 ticks.
TEST(ParseProcStatTest, OldKernelsWithFourColumnsCountTheRestAsZero) {
  const ovra::Result<CpuTimes> times = ParseProcStat("cpu 1 2 3 4\ncpu0 1 2 3 4\n");
  ASSERT_TRUE(times.ok()) << times.error();
  EXPECT_EQ(times->Total(), 10u);
  EXPECT_EQ(times->Idle(), 4u);
}

// The label must be exactly "cpu", so cpu0 and cpufreq do not count as the aggregate line. A
// counter must be digits to its end, and the twenty-digit one exceeds what 64 bits hold.
TEST(ParseProcStatTest, MalformedTextIsAnError) {
  const struct {
    const char* text;
    const char* error_part;
  } cases[] = {
      {"", "no cpu line"},
      {"cpu0 1 2 3 4 5 6 7 8\nintr 5\n", "no cpu line"},
      {"cpufreq 1 2 3 4\n", "no cpu line"},
      {"cpu 1 2 3\n", "fewer than 4"},
      {"cpu\n", "fewer than 4"},
      {"cpu 1 2 x 4 5\n", "bad counter \"x\""},
      {"cpu 1 2 3 -4 5\n", "bad counter \"-4\""},
      {"cpu 1 2 3 4x 5\n", "bad counter \"4x\""},
      {"cpu 1 2 3 99999999999999999999 5\n", "bad counter"},
  };
  for (const auto& c : cases) {
    const ovra::Result<CpuTimes> times = ParseProcStat(c.text);
    EXPECT_FALSE(times.ok()) << c.text;
    EXPECT_NE(times.error().find(c.error_part), std::string::npos)
        << c.text << " -> " << times.error();
  }
}

TEST(ParseMeminfoTest, ReadsKibAsBytes) {
  const ovra::Result<MemInfo> info = ParseMeminfo(kMeminfo);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->total_bytes, 24683500ull * 1024);
  EXPECT_EQ(info->available_bytes, 24356552ull * 1024);
}

// The 36028797018963968 row is 2^55 KiB, or 2^65 bytes: multiplied by 1024 in 64 bits it would
// wrap to 0, so it has to be refused rather than converted.
TEST(ParseMeminfoTest, MalformedTextIsAnError) {
  const struct {
    const char* text;
    const char* error_part;
  } cases[] = {
      {"", "no MemTotal"},
      {"MemTotal: 100 kB\nMemFree: 50 kB\n", "no MemAvailable"},
      {"MemAvailable: 100 kB\n", "no MemTotal"},
      {"MemTotal: 100 MB\nMemAvailable: 50 kB\n", "MemTotal in /proc/meminfo is not"},
      {"MemTotal: 100\nMemAvailable: 50 kB\n", "MemTotal in /proc/meminfo is not"},
      {"MemTotal: 100 kB\nMemAvailable: lots kB\n", "MemAvailable in /proc/meminfo is not"},
      {"MemTotal: 36028797018963968 kB\nMemAvailable: 1 kB\n", "too large"},
      {"MemTotal: 100 kB\nMemAvailable: 101 kB\n", "exceeds MemTotal"},
  };
  for (const auto& c : cases) {
    const ovra::Result<MemInfo> info = ParseMeminfo(c.text);
    EXPECT_FALSE(info.ok()) << c.text;
    EXPECT_NE(info.error().find(c.error_part), std::string::npos)
        << c.text << " -> " << info.error();
  }
}

CpuTimes Times(uint64_t user, uint64_t system, uint64_t idle, uint64_t iowait, uint64_t steal = 0) {
  CpuTimes times;
  times.user = user;
  times.system = system;
  times.idle = idle;
  times.iowait = iowait;
  times.steal = steal;
  return times;
}

// Quarter busy: user and system grow by 5, idle and iowait by 15, so 5 of 20 ticks. Where iowait
// steps back, idle gains 30 and iowait loses 20, leaving 10 idle ticks against 10 busy ones. Where
// the busy count goes backwards the total still grows by 90, so a check of the total alone would
// miss it.
TEST(CpuPercentTest, BusyShareOfAllTicksBetweenTwoReadings) {
  const CpuTimes before = Times(100, 100, 1000, 50, 10);
  const struct {
    const char* name;
    CpuTimes after;
    std::optional<double> percent;
  } cases[] = {
      {"quarter busy", Times(103, 102, 1010, 55, 10), 25.0},
      {"iowait counts as idle", Times(100, 100, 1000, 90, 10), 0.0},
      {"steal counts as busy", Times(100, 100, 1000, 50, 30), 100.0},
      {"iowait stepping back while idle moves on", Times(110, 100, 1030, 30, 10), 50.0},
      {"no tick in between", before, std::nullopt},
      {"busy counter went backwards", Times(90, 100, 1100, 50, 10), std::nullopt},
      {"idle counter went backwards", Times(200, 100, 900, 50, 10), std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<double> percent = CpuPercent(before, c.after);
    // Stops the test on a mismatch, since the comparison below dereferences both optionals.
    ASSERT_EQ(percent.has_value(), c.percent.has_value()) << c.name;
    if (percent) {
      EXPECT_DOUBLE_EQ(*percent, *c.percent) << c.name;
    }
  }
}

// Busy and idle each gain 100 ticks, hence 50. Adding the guest column to user would make it 200
// of 300, about 66.7.
TEST(CpuPercentTest, GuestTimeIsNotCountedTwice) {
  // Between the readings the host ran 100 user ticks, all of them guest time.
  const char* before = "cpu 1000 0 0 1000 0 0 0 0 500 0\n";
  const char* after = "cpu 1100 0 0 1100 0 0 0 0 600 0\n";
  const std::optional<double> percent = CpuPercent(*ParseProcStat(before), *ParseProcStat(after));
  ASSERT_TRUE(percent);
  EXPECT_DOUBLE_EQ(*percent, 50.0);
}

}  // namespace
}  // namespace ovra_device
