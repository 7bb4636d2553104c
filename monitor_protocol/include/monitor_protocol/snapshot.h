// The newest sample of each kind: what a device publishes on the sample topic
// after each round, and what a program shows of a window when it shows only
// the present.
#ifndef MONITOR_PROTOCOL_SNAPSHOT_H_
#define MONITOR_PROTOCOL_SNAPSHOT_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "monitor_protocol/samples.h"

namespace monitor_protocol {

struct Snapshot {
  int64_t time = 0;  // the newest of its samples' times; 0 when it has none
  std::optional<CpuSample> cpu;
  std::optional<UsageSample> memory;
  std::optional<UsageSample> disk;
};

// The newest sample of each list, by time; of equal times the last in the
// list, as a device lists a round's samples oldest first.
Snapshot NewestSamples(std::span<const CpuSample> cpu, std::span<const UsageSample> memory,
                       std::span<const UsageSample> disk);

// Decodes a publication's payload (a serialized MonitorResponse) strictly;
// nullopt when it does not decode whole, holds no sample or a newest sample
// that fails the sample checks. A publication answers no window: its times
// need only be times at all.
std::optional<Snapshot> DecodeSnapshot(std::string_view payload);

}  // namespace monitor_protocol

#endif  // MONITOR_PROTOCOL_SNAPSHOT_H_
