// One run of `ovra-monitor top` in a terminal: follows the devices and
// redraws their table until a key (q, Ctrl-C), a signal or an unwritable
// terminal ends it; keys sort and scroll the table. The fleet tracker
// follows the devices; the session draws and reads the keys.
#ifndef OVRA_MONITOR_SRC_TOP_TOP_SESSION_H_
#define OVRA_MONITOR_SRC_TOP_TOP_SESSION_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "core/device_address.h"
#include "follow/device_follower.h"
#include "top/fleet_table.h"

namespace ovra::monitor {

struct TopSettings {
  std::vector<DeviceAddress> devices;
  SortKey sort = SortKey::kCpu;
  FollowTiming timing;
  std::optional<int64_t> stale_after;  // as SetFreshness
};

// REQUIRES: standard input and output are a terminal.
// Returns the exit status: 0 once asked to end, not 0 when the terminal could
// not be written.
int RunTopSession(const TopSettings& settings);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_TOP_TOP_SESSION_H_
