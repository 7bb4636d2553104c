// When a device that answers counts as stale: it sent no sample for longer
// than it usually takes between samplings, with room for one or two missed.
// The one rule of every live view (top, the exporter's live page).
#ifndef OVRA_MONITOR_SRC_CORE_STALE_LIMIT_H_
#define OVRA_MONITOR_SRC_CORE_STALE_LIMIT_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "core/device_window.h"

namespace ovra::monitor {

// The least stale limit by default: a device that samples every second or
// two is not stale after one late sampling.
inline constexpr int64_t kMinStaleSeconds = 10;

// Seconds without a new sample after which a device is stale: `chosen` (the
// user's --stale-after) when set, else three times the device's usual
// interval between the samplings held (UsualInterval, an interval past an
// hour counting as an hour), at least kMinStaleSeconds. A device that
// samples every 15 s is not stale at 11 s.
int64_t StaleAfterSeconds(const DeviceWindow& window, std::optional<int64_t> chosen);
// The same for a device's `snapshots`. REQUIRES: in time order, each time once.
int64_t StaleAfterSeconds(const std::vector<Snapshot>& snapshots, std::optional<int64_t> chosen);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_STALE_LIMIT_H_
