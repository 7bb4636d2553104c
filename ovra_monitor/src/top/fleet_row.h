// One device's row in the fleet's live table: its state and its last
// minute of samples, however they were obtained.
#ifndef OVRA_MONITOR_SRC_TOP_FLEET_ROW_H_
#define OVRA_MONITOR_SRC_TOP_FLEET_ROW_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/device_window.h"
#include "follow/sample_feed.h"

namespace ovra::monitor {

enum class RowState { kUp, kStale, kDown };

struct FleetRow {
  std::string device;  // DeviceAddress::Label()
  RowState state = RowState::kDown;
  std::string reason;            // why down or stale; empty when up
  std::vector<Snapshot> recent;  // the last minute, oldest first

  // The newest sample of each metric in `recent`.
  std::optional<CpuSample> Cpu() const;
  std::optional<UsageSample> Memory() const;
  std::optional<UsageSample> Disk() const;
  // The time of the newest snapshot; 0 for none.
  int64_t NewestTime() const;
};

const char* StateName(RowState state);

// Up when a sample came within StaleAfterSeconds (core/stale_limit.h) of
// `recent` before `now`, stale (with the reason) otherwise. REQUIRES: the
// device is reachable.
void SetFreshness(FleetRow& row, int64_t now, std::optional<int64_t> stale_after = std::nullopt);

// The row of one device from its answer to a query of the last minute.
FleetRow RowOfWindow(const DeviceWindow& window, int64_t now,
                     std::optional<int64_t> stale_after = std::nullopt);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_TOP_FLEET_ROW_H_
