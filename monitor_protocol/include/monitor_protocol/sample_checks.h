// What a device's samples may not say. A device is a peer on the network like
// any other: a sample that no honest device could have taken (a value that is
// not a number, a negative size, more used than there is, a time outside the
// window that was asked for) is dropped and counted, never shown or charted.
#ifndef MONITOR_PROTOCOL_SAMPLE_CHECKS_H_
#define MONITOR_PROTOCOL_SAMPLE_CHECKS_H_

#include <cstdint>
#include <limits>
#include <string>

#include "monitor_protocol/samples.h"

namespace monitor_protocol {

// How far a sample's time may stray outside the window asked for: a device
// rounds its clock to whole seconds, and its clock and ours differ a little.
inline constexpr int64_t kSampleSkewSeconds = 5;

// Why samples were dropped, counted by reason.
struct SampleDamage {
  uint64_t not_finite = 0;       // a value that is NaN or infinite
  uint64_t negative = 0;         // a negative value, size or CPU count
  uint64_t over_total = 0;       // used above the total, or CPU above 100 %
  uint64_t outside_window = 0;   // a time outside the window (and the skew)

  uint64_t Total() const { return not_finite + negative + over_total + outside_window; }
  // "3 samples dropped: 2 not finite, 1 outside the window"; empty when none.
  std::string Describe() const;
};

// The times a sample may carry: [from, to] widened by kSampleSkewSeconds on
// both sides, never below 0 (a device's times are unsigned seconds since the
// epoch).
struct SampleTimes {
  int64_t earliest = 0;
  int64_t latest = std::numeric_limits<int64_t>::max();
};
SampleTimes TimesForWindow(int64_t from, int64_t to);

// REQUIRES: the times are the device's, read as int64_t (a device's unsigned
// stamps at 2^63 and above are negative here, and so outside any window).
// Each returns false, and counts why in `damage`, for a sample to drop.
bool CheckCpu(const CpuSample& sample, const SampleTimes& times, SampleDamage& damage);
bool CheckUsage(const UsageSample& sample, const SampleTimes& times, SampleDamage& damage);

// Drops the samples that fail the checks for `times` and counts them.
SampleDamage DropDamagedSamples(const SampleTimes& times, SampleLists& samples);

}  // namespace monitor_protocol

#endif  // MONITOR_PROTOCOL_SAMPLE_CHECKS_H_
