// The newest sample of each kind a device holds at one moment: what a
// publication carries and what a live view shows.
#ifndef OVRA_MONITOR_SRC_CORE_SNAPSHOT_H_
#define OVRA_MONITOR_SRC_CORE_SNAPSHOT_H_

#include <cstdint>
#include <optional>

#include "core/device_window.h"

namespace ovra::monitor {

struct Snapshot {
  int64_t time = 0;  // the newest of its samples' times
  std::optional<CpuSample> cpu;
  std::optional<UsageSample> memory;
  std::optional<UsageSample> disk;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_SNAPSHOT_H_
