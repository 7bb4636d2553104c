/*
 * Runs the host sampler against a temporary folder with hand-written stat and meminfo texts, so
 * that CPU and memory results can be computed exactly. A CPU figure needs two readings, so the
 * tests rewrite the stat text between them. Disk figures come from the real filesystem under the
 * folder and are only checked for plausibility.
 */
#include "monitor/host_sampler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ovra_device {
namespace {

namespace fs = std::filesystem;

// A folder that stands in for /proc, with files the test rewrites between
// rounds.
class HostSamplerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "host_sampler_XXXXXX";
    // mkdtemp() replaces the X characters in place, which is why it gets the string's own writable
    // buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    WriteStat("cpu 1000 0 1000 8000 0 0 0 0 0 0\n");
    Write("meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 400 kB\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::trunc) << text;
  }
  void WriteStat(const std::string& text) { Write("stat", text); }

  fs::path dir_;
};

TEST_F(HostSamplerTest, MeasuresEachKindFromItsSource) {
  HostSampler sampler(dir_.string(), dir_.string());
  // Busy ticks go from 2000 to 2040 and idle ones from 8000 to 8060, so 40 of 100 ticks are busy.
  WriteStat("cpu 1030 0 1010 8060 0 0 0 0 0 0\n");

  const SamplingRound round = sampler.Sample(1234);
  EXPECT_EQ(round.timestamp, 1234u);
  ASSERT_TRUE(round.cpu);
  EXPECT_DOUBLE_EQ(round.cpu->percent, 40.0);
  EXPECT_EQ(round.cpu->cpu_count, sysconf(_SC_NPROCESSORS_ONLN));
  ASSERT_TRUE(round.memory);
  // Used means total minus available, 1000 - 400 = 600 KiB; the MemFree line in the text must have
  // no effect.
  EXPECT_EQ(round.memory->used_bytes, 600.0 * 1024);
  EXPECT_EQ(round.memory->total_bytes, 1000.0 * 1024);
  ASSERT_TRUE(round.disk);
  EXPECT_GT(round.disk->capacity_bytes, 0);
  EXPECT_GT(round.disk->used_bytes, 0);
  EXPECT_LE(round.disk->used_bytes, round.disk->capacity_bytes);
}

TEST_F(HostSamplerTest, CpuBaselineSurvivesAnIntervalWithoutTicksAndResetsWhenCountersGoBack) {
  HostSampler sampler(dir_.string(), dir_.string());

  // No tick since the baseline: no CPU sample, and the baseline stays.
  EXPECT_FALSE(sampler.Sample(1).cpu);
  // Measured from the very first reading: 100 busy and 100 idle ticks give 50 percent.
  WriteStat("cpu 1100 0 1000 8100 0 0 0 0 0 0\n");
  const SamplingRound spanned = sampler.Sample(2);
  ASSERT_TRUE(spanned.cpu);
  EXPECT_DOUBLE_EQ(spanned.cpu->percent, 50.0);

  // Counters that went backwards measure nothing but start a new interval.
  WriteStat("cpu 10 0 10 80 0 0 0 0 0 0\n");
  EXPECT_FALSE(sampler.Sample(3).cpu);
  // Against the reset reading, busy goes from 20 to 30 and idle from 80 to 170, so 10 of 100 ticks
  // are busy.
  WriteStat("cpu 20 0 10 170 0 0 0 0 0 0\n");
  const SamplingRound after_reset = sampler.Sample(4);
  ASSERT_TRUE(after_reset.cpu);
  EXPECT_DOUBLE_EQ(after_reset.cpu->percent, 10.0);
}

TEST_F(HostSamplerTest, FirstReadingIsTheBaselineWhenTheConstructorCouldNotRead) {
  fs::remove(dir_ / "stat");
  HostSampler sampler(dir_.string(), dir_.string());
  WriteStat("cpu 1000 0 1000 8000 0 0 0 0 0 0\n");
  EXPECT_FALSE(sampler.Sample(1).cpu);
  // Ten busy and 30 idle ticks since the previous sample give 25 percent.
  WriteStat("cpu 1010 0 1000 8030 0 0 0 0 0 0\n");
  const SamplingRound round = sampler.Sample(2);
  ASSERT_TRUE(round.cpu);
  EXPECT_DOUBLE_EQ(round.cpu->percent, 25.0);
}

TEST_F(HostSamplerTest, AKindThatCannotBeMeasuredIsLeftOutAndTheOthersStay) {
  HostSampler sampler(dir_.string(), (dir_ / "no-such-folder").string());
  WriteStat("garbage\n");
  fs::remove(dir_ / "meminfo");

  const SamplingRound broken = sampler.Sample(1);
  EXPECT_FALSE(broken.cpu);
  EXPECT_FALSE(broken.memory);
  EXPECT_FALSE(broken.disk);

  // All memory is available now, so used is a measured zero, which must stay distinct from an
  // absent sample.
  Write("meminfo", "MemTotal: 1000 kB\nMemAvailable: 1000 kB\n");
  const SamplingRound recovered = sampler.Sample(2);
  ASSERT_TRUE(recovered.memory);
  EXPECT_EQ(recovered.memory->used_bytes, 0.0);
  EXPECT_FALSE(recovered.disk);
}

}  // namespace
}  // namespace ovra_device
