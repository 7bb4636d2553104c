/*
 * Judges samples one by one and counts why each dropped one failed. A check tests for finite
 * values first, then the range, then the time, and stops at the first fault, so a dropped sample
 * adds one to a single counter and Total() equals the number dropped. DropDamagedSamples runs the
 * checks over the three lists with one shared count.
 */
#include "monitor_protocol/sample_checks.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace monitor_protocol {
namespace {

bool InTimes(int64_t time, const SampleTimes& times, SampleDamage& damage) {
  if (time >= times.earliest && time <= times.latest) return true;
  ++damage.outside_window;
  return false;
}

// `used` of `total`, both already finite.
bool InRange(double used, double total, SampleDamage& damage) {
  if (used < 0 || total < 0) {
    ++damage.negative;
    return false;
  }
  // Equal is allowed, so a full disk and 0 of 0 both pass.
  if (used > total) {
    ++damage.over_total;
    return false;
  }
  return true;
}

template <typename Sample, typename Check>
void DropFailing(std::vector<Sample>& samples, Check check) {
  // remove_if keeps the order of the samples that stay and calls the check once per sample, which
  // the counting relies on.
  samples.erase(std::remove_if(samples.begin(), samples.end(),
                               [&](const Sample& sample) { return !check(sample); }),
                samples.end());
}

}  // namespace

std::string SampleDamage::Describe() const {
  const uint64_t total = Total();
  if (total == 0) return {};
  std::string text = std::to_string(total) + (total == 1 ? " sample" : " samples") + " dropped:";
  // A space goes before the first reason listed, a comma before later ones.
  const char* separator = " ";
  const auto add = [&](uint64_t count, const char* why) {
    if (count == 0) return;
    text += separator + std::to_string(count) + " " + why;
    separator = ", ";
  };
  add(not_finite, "not finite");
  add(negative, "negative");
  add(over_total, "used above total");
  add(outside_window, "outside the window");
  return text;
}

SampleTimes TimesForWindow(int64_t from, int64_t to) {
  // Compared before the sum, so that an edge near either end of int64_t
  // stops at that end instead of wrapping around.
  constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
  // With a skew of 5, the window 100 to 200 becomes 95 to 205, and a start of 3 becomes 0.
  return SampleTimes{from > kSampleSkewSeconds ? from - kSampleSkewSeconds : 0,
                     to < kLatest - kSampleSkewSeconds ? to + kSampleSkewSeconds : kLatest};
}

bool CheckCpu(const CpuSample& sample, const SampleTimes& times, SampleDamage& damage) {
  // NaN compares false with everything, so it would slip through both tests of InRange.
  if (!std::isfinite(sample.used_percent)) {
    ++damage.not_finite;
    return false;
  }
  if (sample.cpu_count < 0) {
    ++damage.negative;
    return false;
  }
  return InRange(sample.used_percent, 100, damage) && InTimes(sample.time, times, damage);
}

bool CheckUsage(const UsageSample& sample, const SampleTimes& times, SampleDamage& damage) {
  if (!std::isfinite(sample.used_bytes) || !std::isfinite(sample.total_bytes)) {
    ++damage.not_finite;
    return false;
  }
  return InRange(sample.used_bytes, sample.total_bytes, damage) &&
         InTimes(sample.time, times, damage);
}

SampleDamage DropDamagedSamples(const SampleTimes& times, SampleLists& samples) {
  SampleDamage damage;
  DropFailing(samples.cpu, [&](const CpuSample& s) { return CheckCpu(s, times, damage); });
  const auto usage = [&](const UsageSample& s) { return CheckUsage(s, times, damage); };
  DropFailing(samples.memory, usage);
  DropFailing(samples.disk, usage);
  return damage;
}

}  // namespace monitor_protocol
