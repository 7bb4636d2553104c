// One sampling round of the host: the CPU, memory and disk samples taken
// together and stamped with the same time.

#ifndef OVRA_DEVICE_MONITOR_SAMPLING_ROUND_H_
#define OVRA_DEVICE_MONITOR_SAMPLING_ROUND_H_

#include <cstdint>
#include <optional>

namespace ovra_device {

struct CpuSample {
  double percent = 0;  // of the whole host, 0 to 100
  int32_t cpu_count = 0;
};

struct MemorySample {
  double used_bytes = 0;
  double total_bytes = 0;
};

struct DiskSample {
  double used_bytes = 0;
  double capacity_bytes = 0;
};

// A kind is absent when it could not be measured in this round (no CPU
// interval yet, an unreadable file): nothing is made up in its place.
struct SamplingRound {
  uint64_t timestamp = 0;  // seconds since the epoch
  std::optional<CpuSample> cpu;
  std::optional<MemorySample> memory;
  std::optional<DiskSample> disk;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_MONITOR_SAMPLING_ROUND_H_
