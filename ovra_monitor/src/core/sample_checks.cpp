/*
 * Filters the samples of a device's answer and records what was dropped in the window's outcome
 * and error text. A sample passes through the checks in a fixed order (finite, not negative, not
 * above the total, within the times) and is counted under the first one it fails. One SampleDamage
 * gathers the counts for all three lists.
 */
#include "core/sample_checks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/saturating_time.h"

namespace ovra::monitor {
namespace {

bool InTimes(int64_t time, const SampleTimes& times, SampleDamage& damage) {
  if (time >= times.earliest && time <= times.latest) return true;
  ++damage.outside_window;
  return false;
}

// `used` of `total`, both already finite.
bool InRange(double used, double total, SampleDamage& damage) {
  // A NaN would slip through, since its comparisons are all false; hence the callers' isfinite
  // tests come first.
  if (used < 0 || total < 0) {
    ++damage.negative;
    return false;
  }
  if (used > total) {
    ++damage.over_total;
    return false;
  }
  return true;
}

// Keeps the order of the samples that pass. `check` runs once per sample, which its counting
// relies on.
template <typename Sample, typename Check>
void DropFailing(std::vector<Sample>& samples, Check check) {
  samples.erase(std::remove_if(samples.begin(), samples.end(),
                               [&](const Sample& sample) { return !check(sample); }),
                samples.end());
}

}  // namespace

std::string SampleDamage::Describe() const {
  const uint64_t total = Total();
  if (total == 0) return {};
  std::string text = std::to_string(total) + (total == 1 ? " sample" : " samples") + " dropped:";
  // Becomes a comma after the first reason: one negative and two late samples give "3 samples
  // dropped: 1 negative, 2 outside the window".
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
  // The floor of 0 rejects negative stamps even when the window starts at the epoch.
  return SampleTimes{std::max<int64_t>(0, SaturatingSub(from, kSampleSkewSeconds)),
                     SaturatingAdd(to, kSampleSkewSeconds)};
}

bool CheckCpu(const CpuSample& sample, const SampleTimes& times, SampleDamage& damage) {
  if (!std::isfinite(sample.used_percent)) {
    ++damage.not_finite;
    return false;
  }
  if (sample.cpu_count < 0) {
    ++damage.negative;
    return false;
  }
  // A percentage is checked as a part of 100, so 100.5 counts as used above total.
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

void DropDamagedSamples(DeviceWindow& window) {
  const SampleTimes times = TimesForWindow(window.from, window.to);
  SampleDamage damage;
  DropFailing(window.cpu, [&](const CpuSample& s) { return CheckCpu(s, times, damage); });
  const auto usage = [&](const UsageSample& s) { return CheckUsage(s, times, damage); };
  DropFailing(window.memory, usage);
  DropFailing(window.disk, usage);
  if (damage.Total() == 0) return;
  // kMalformed is the largest outcome, so it replaces whichever was set; an earlier error text is
  // kept in front.
  window.outcome = std::max(window.outcome, QueryOutcome::kMalformed);
  window.error = window.error.empty() ? damage.Describe() : window.error + "; " + damage.Describe();
}

}  // namespace ovra::monitor
