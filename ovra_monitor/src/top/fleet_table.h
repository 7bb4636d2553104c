// The fleet's table as top shows it: sorted rows, drawn for a terminal, as
// plain text or as JSON.
#ifndef OVRA_MONITOR_SRC_TOP_FLEET_TABLE_H_
#define OVRA_MONITOR_SRC_TOP_FLEET_TABLE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "top/fleet_row.h"

namespace ovra::monitor {

enum class SortKey { kCpu, kMemory, kDisk, kDevice };

// "cpu", "memory", "disk", "device"; nullopt for anything else.
std::optional<SortKey> ParseSortKey(std::string_view text);
const char* SortKeyName(SortKey key);

// By the newest value, highest first (rows without one last), or by device
// label; ties by label.
void SortRows(std::vector<FleetRow>& rows, SortKey key);

// The table's lines: a heading, then one line per row, none wider than
// `columns` (0: no limit, every label and reason whole). On a narrow
// terminal the sparkline goes first, then the device column narrows to 24
// (a host shortened in its middle, its port kept), then the disk, the
// memory, the device column to 16 and the CPU go. A reason (why a row is
// down or stale) takes what width is left. `colour`: the state in colour
// and a down row's last values faint, by terminal escapes.
std::vector<std::string> TableLines(const std::vector<FleetRow>& rows, int64_t now, int columns,
                                    bool colour);

// The whole screen of a live top `columns` wide and `lines` high, drawn from
// the top left over what was there: a title, the table from row `first`
// (clamped so that the screen stays full) and a line saying what is not
// shown and which keys do what.
std::string TopScreen(const std::vector<FleetRow>& rows, int64_t now, SortKey key, int columns,
                      int lines, size_t& first);

// One document {"time":…,"devices":[…]}: per row its state, reason (or
// null), newest sample time and age (or null) and newest values.
std::string TableJson(const std::vector<FleetRow>& rows, int64_t now);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_TOP_FLEET_TABLE_H_
