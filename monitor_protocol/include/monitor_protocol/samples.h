// A device's samples as programs use them, in the units the device reports:
// CPU use in percent of the whole device, memory and disk in bytes, times in
// seconds since the Unix epoch.
#ifndef MONITOR_PROTOCOL_SAMPLES_H_
#define MONITOR_PROTOCOL_SAMPLES_H_

#include <cstdint>
#include <vector>

#include "virt_vm/monitor_virt.pb.h"

namespace monitor_protocol {

// A time is the device's unsigned stamp read as int64_t: stamps at 2^63 and
// above are negative here, which no window of the sample checks contains.
struct CpuSample {
  int64_t time;
  double used_percent;
  int32_t cpu_count;
  bool operator==(const CpuSample&) const = default;
};
struct UsageSample {
  int64_t time;
  double used_bytes;
  double total_bytes;
  bool operator==(const UsageSample&) const = default;
};

// The samples of one answer, each list in wire order.
struct SampleLists {
  std::vector<CpuSample> cpu;
  std::vector<UsageSample> memory;
  std::vector<UsageSample> disk;
};

// Every sample that `response` holds: a disk's allocation and capacity are
// its used and total bytes. `cpu_count` is kept; `error_code` is not a sample.
SampleLists SamplesOf(const monitor_virt::MonitorResponse& response);

}  // namespace monitor_protocol

#endif  // MONITOR_PROTOCOL_SAMPLES_H_
