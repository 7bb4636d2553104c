// What a device's samples may not say, and the time arithmetic that must
// hold for any time a device sends. Run under UBSan in the asan build: an
// overflow anywhere here fails the test.
#include "core/sample_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/saturating_time.h"

namespace ovra::monitor {
namespace {

// Tests the clamped arithmetic on times first and then the sample checks. TimesForWindow widens a
// window by the permitted skew, CheckUsage and CheckCpu judge one sample against those limits and
// note the reason for a refusal in a SampleDamage, and DropDamagedSamples cleans a whole
// DeviceWindow and updates its outcome and error. The constants supply the extreme times and the
// values that are not finite.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SaturatingTime, Extremes) {
  // Each row serves both operations. The pairs next to a limit matter most: -1 - kMin is exactly
  // kMax and needs no clamping, while 0 - kMin is 2^63, one too many, and clamps to the same
  // value. Subtraction cannot simply add -b, since -kMin does not exist in int64_t.
  const struct {
    int64_t a, b, sum, difference;
  } cases[] = {
      {0, 0, 0, 0},
      {1, 2, 3, -1},
      {kMax, 1, kMax, kMax - 1},
      {kMax, kMax, kMax, 0},
      {kMax, kMin, -1, kMax},
      {kMin, -1, kMin, kMin + 1},
      {kMin, kMin, kMin, 0},
      {kMin, kMax, -1, kMin},
      {-1, kMin, kMin, kMax},
      {0, kMin, kMin, kMax},
      {kMax - 5, 60, kMax, kMax - 65},
      {kMin + 5, 60, kMin + 65, kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(SaturatingSub(c.a, c.b), c.difference) << c.a << " - " << c.b;
  }
}

TEST(SampleChecks, WindowEdgesNeverWrap) {
  EXPECT_EQ(TimesForWindow(100, 200).earliest, 100 - kSampleSkewSeconds);
  EXPECT_EQ(TimesForWindow(100, 200).latest, 200 + kSampleSkewSeconds);
  // The lower edge stops at 0 instead of going down to minus the skew.
  EXPECT_EQ(TimesForWindow(0, kMax).earliest, 0) << "a device's times are unsigned";
  EXPECT_EQ(TimesForWindow(kMin, kMax).latest, kMax);
}

TEST(SampleChecks, EachKindOfDamage) {
  // With the skew, both limits are inclusive: a sample exactly kSampleSkewSeconds outside the
  // window is kept, and one second more drops it.
  const SampleTimes times = TimesForWindow(1000, 2000);
  // An infinite total would pass a plain "used is not above total" test, so finiteness has to be
  // checked on its own. Used equal to total is valid, even with both at 0.
  const struct {
    const char* what;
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
    // A new tally for each case; a shared one would add up, and Describe() would no longer speak
    // of one sample.
    SampleDamage damage;
    EXPECT_EQ(CheckUsage(c.usage, times, damage), *c.why == '\0') << c.what;
    EXPECT_EQ(damage.Describe(), c.why) << c.what;
  }
  // The fields are time, percentage and CPU count. Both 0 and 100 percent are kept; here only the
  // verdict is compared, not the reason.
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
  for (const auto& c : cpus) {
    SampleDamage damage;
    EXPECT_EQ(CheckCpu(c.cpu, times, damage), c.kept) << c.what;
  }
}

TEST(SampleChecks, DroppedSamplesMakeTheWindowMalformedAndSayWhy) {
  DeviceWindow window;
  window.from = 1000;
  window.to = 2000;
  // Damage is summed over all three kinds: NaN and kMax here, 3 used of 2 in memory and -1 in disk
  // make the four samples of the message. One good sample of each kind stays.
  window.cpu = {{1500, 10, 2}, {1501, kNan, 2}, {kMax, 10, 2}};
  window.memory = {{1500, 1, 2}, {1500, 3, 2}};
  window.disk = {{1500, 1, 2}, {1500, -1, 2}};
  DropDamagedSamples(window);
  EXPECT_EQ(window.outcome, QueryOutcome::kMalformed);
  EXPECT_EQ(window.error,
            "4 samples dropped: 1 not finite, 1 negative, 1 used above total, 1 outside the "
            "window");
  EXPECT_EQ(window.cpu.size(), 1u);
  EXPECT_EQ(window.memory.size(), 1u);
  EXPECT_EQ(window.disk.size(), 1u);

  // After an error of its own, the count follows it; a clean window is left as it was.
  window.cpu.push_back({5, 10, 2});
  window.error = "malformed answer (10 of 20 bytes kept)";
  DropDamagedSamples(window);
  EXPECT_EQ(window.error,
            "malformed answer (10 of 20 bytes kept); 1 sample dropped: 1 outside the window");
  // The copy holds only samples that passed, so with outcome and error reset there is nothing left
  // to report.
  DeviceWindow clean = window;
  clean.outcome = QueryOutcome::kOk;
  clean.error.clear();
  DropDamagedSamples(clean);
  EXPECT_EQ(clean.outcome, QueryOutcome::kOk);
  EXPECT_EQ(clean.error, "");
}

}  // namespace
}  // namespace ovra::monitor
