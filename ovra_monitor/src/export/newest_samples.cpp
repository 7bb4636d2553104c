/*
 * Cuts each sample list of a device's window down to at most one entry, in place and whatever
 * order the samples came in.
 */
#include "export/newest_samples.h"

#include <algorithm>
#include <vector>

namespace ovra::monitor {
namespace {

template <typename Sample>
void KeepNewest(std::vector<Sample>& samples) {
  // `<=` makes the last of equal times the largest.
  const auto newest = std::max_element(samples.begin(), samples.end(),
                                       [](const Sample& a, const Sample& b) {
                                         return a.time <= b.time;
                                       });
  if (newest == samples.end()) return;
  // Copied out first, because assign must not be given a reference into the vector it overwrites.
  const Sample kept = *newest;
  samples.assign(1, kept);
}

}  // namespace

void KeepNewestSamples(DeviceWindow& window) {
  if (window.outcome != QueryOutcome::kOk) {
    window.cpu.clear();
    window.memory.clear();
    window.disk.clear();
    return;
  }
  KeepNewest(window.cpu);
  KeepNewest(window.memory);
  KeepNewest(window.disk);
}

}  // namespace ovra::monitor
