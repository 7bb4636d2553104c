// What a device's samples may not say, for any time a device sends. Run
// under UBSan in the asan build: an overflow at a window's edge fails the
// test.
#include "monitor_protocol/sample_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace monitor_protocol {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SampleChecks, WindowEdgesNeverWrap) {
  constexpr int64_t kSkew = kSampleSkewSeconds;
  // from and to go in; earliest and latest must come out. With a skew of 5, kMax - 5 already stops
  // at kMax, while kMax - 6 still adds up to kMax - 1.
  const struct {
    int64_t from, to, earliest, latest;
  } cases[] = {
      {100, 200, 100 - kSkew, 200 + kSkew},
      // A device's times are unsigned: the window never reaches below 0.
      {kSkew, 200, 0, 200 + kSkew},
      {kSkew + 1, 200, 1, 200 + kSkew},
      {0, kMax, 0, kMax},
      {kMin, kMax - kSkew, 0, kMax},
      {kMin, kMax - kSkew - 1, 0, kMax - 1},
      {kMin, kMin, 0, kMin + kSkew},
  };
  // The last window ends before it starts (0 to kMin + 5), so it admits no time at all.
  for (const auto& c : cases) {
    const SampleTimes times = TimesForWindow(c.from, c.to);
    EXPECT_EQ(times.earliest, c.earliest) << c.from;
    EXPECT_EQ(times.latest, c.latest) << c.to;
  }
}

TEST(SampleChecks, EachKindOfDamage) {
  // Widened by the skew this admits 995 to 2005, so the cases at 995 and 2005 pass and those at
  // 994 and 2006 fail.
  const SampleTimes times = TimesForWindow(1000, 2000);
  const struct {
    const char* what;
    // Fields in order: time, used bytes, total bytes.
    UsageSample usage;
    const char* why;  // Describe() of one dropped sample, "" when kept
  } cases[] = {
      {"plain", {1500, 1, 2}, ""},
      {"full", {1500, 2, 2}, ""},
      {"empty", {1500, 0, 0}, ""},
      {"skew before", {1000 - kSampleSkewSeconds, 1, 2}, ""},
      {"skew after", {2000 + kSampleSkewSeconds, 1, 2}, ""},
      {"NaN used", {1500, kNan, 2}, "1 sample dropped: 1 not finite"},
      {"infinite total", {1500, 1, kInf}, "1 sample dropped: 1 not finite"},
      {"negative used", {1500, -1, 2}, "1 sample dropped: 1 negative"},
      {"negative total", {1500, 0, -2}, "1 sample dropped: 1 negative"},
      {"used above total", {1500, 3, 2}, "1 sample dropped: 1 used above total"},
      {"before", {1000 - kSampleSkewSeconds - 1, 1, 2}, "1 sample dropped: 1 outside the window"},
      {"after", {2000 + kSampleSkewSeconds + 1, 1, 2}, "1 sample dropped: 1 outside the window"},
      // An unsigned stamp at 2^63 and above reads as negative.
      {"2^63", {kMin, 1, 2}, "1 sample dropped: 1 outside the window"},
      {"2^64 - 1", {-1, 1, 2}, "1 sample dropped: 1 outside the window"},
  };
  for (const auto& c : cases) {
    // A fresh count for each case, so Describe() speaks of that one sample.
    SampleDamage damage;
    EXPECT_EQ(CheckUsage(c.usage, times, damage), *c.why == '\0') << c.what;
    // Also shows that a kept sample counts nothing and a dropped one counts once.
    EXPECT_EQ(damage.Describe(), c.why) << c.what;
  }
  // 100 percent is the highest use that passes, whatever the CPU count: the figure is for the
  // whole device, not per CPU.
  const struct {
    const char* what;
    CpuSample cpu;
    bool kept;
  } cpus[] = {
      {"idle", {1500, 0, 8}, true},         {"busy", {1500, 100, 8}, true},
      {"over 100 %", {1500, 100.5, 8}, false}, {"negative", {1500, -0.5, 8}, false},
      {"NaN", {1500, kNan, 8}, false},       {"negative count", {1500, 5, -1}, false},
      {"late", {kMax, 5, 8}, false},
  };
  // Compares the verdict alone; the counters behind it go unread.
  for (const auto& c : cpus) {
    SampleDamage damage;
    EXPECT_EQ(CheckCpu(c.cpu, times, damage), c.kept) << c.what;
  }
}

TEST(SampleChecks, DropsTheFailingSamplesOfEachListAndCountsThem) {
  SampleLists samples;
  // The NaN and the kMax time go; 1500 and 1502 stay, with dropped samples between them to show
  // that the order survives.
  samples.cpu = {{1500, 10, 2}, {1501, kNan, 2}, {kMax, 10, 2}, {1502, 20, 2}};
  // 3 of 2 goes here and -1 in the next list, so the four drops have four different reasons.
  samples.memory = {{1500, 1, 2}, {1500, 3, 2}};
  samples.disk = {{1500, -1, 2}, {1500, 1, 2}};
  const SampleDamage damage = DropDamagedSamples(TimesForWindow(1000, 2000), samples);
  EXPECT_EQ(damage.Describe(),
            "4 samples dropped: 1 not finite, 1 negative, 1 used above total, 1 outside the "
            "window");
  // The ones kept stay in their order.
  ASSERT_EQ(samples.cpu.size(), 2u);
  EXPECT_EQ(samples.cpu[0].time, 1500);
  EXPECT_EQ(samples.cpu[1].time, 1502);
  ASSERT_EQ(samples.memory.size(), 1u);
  EXPECT_EQ(samples.memory[0].used_bytes, 1);
  ASSERT_EQ(samples.disk.size(), 1u);
  EXPECT_EQ(samples.disk[0].used_bytes, 1);

  // The first call has shrunk the lists in place, so a second one with the same window finds
  // nothing to drop.
  EXPECT_EQ(DropDamagedSamples(TimesForWindow(1000, 2000), samples).Total(), 0u);
}

}  // namespace
}  // namespace monitor_protocol
