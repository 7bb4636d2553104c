#include "top/fleet_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/saturating_time.h"
#include "output/fit_text.h"
#include "output/spark_bar.h"

namespace ovra::monitor {
namespace {

constexpr int kStateWidth = 5;
constexpr int kCpuWidth = 5;
constexpr int kSparkCells = 10;
constexpr int kUsageWidth = 16;
constexpr int kAgeWidth = 5;
// The reason column, when a row has one, is at least this wide.
constexpr int kMinReasonWidth = 20;
constexpr int kMaxDeviceWidth = 40;
// Clears the rest of the line, so that a shorter line leaves nothing behind.
constexpr char kEndLine[] = "\x1b[K\n";

// Nothing for a missing sample, nor for a total of zero or less, which gives no meaningful share.
std::optional<double> UsagePercent(const std::optional<UsageSample>& usage) {
  if (!usage || usage->total_bytes <= 0) return std::nullopt;
  return usage->used_bytes / usage->total_bytes * 100;
}

// Usage is compared as a share, not in bytes: 1 of 2 GiB (50 %) ranks above 10 of 100 GiB (10 %).
// kDevice has no value, which leaves SortRows to compare names.
std::optional<double> SortValue(const FleetRow& row, SortKey key) {
  // A value that is not a number would break the sort's order.
  const auto finite = [](std::optional<double> value) {
    return value && std::isfinite(*value) ? value : std::nullopt;
  };
  switch (key) {
    case SortKey::kCpu: {
      const auto cpu = row.Cpu();
      return finite(cpu ? std::optional<double>(cpu->used_percent) : std::nullopt);
    }
    case SortKey::kMemory: return finite(UsagePercent(row.Memory()));
    case SortKey::kDisk: return finite(UsagePercent(row.Disk()));
    case SortKey::kDevice: return std::nullopt;
  }
  return std::nullopt;
}

// "0.5/23.5G  2%": used and total in the total's unit, then the share.
std::string UsageCell(const std::optional<UsageSample>& usage) {
  const auto percent = UsagePercent(usage);
  if (!percent) return "-";
  constexpr std::array<char, 6> kUnits = {'B', 'K', 'M', 'G', 'T', 'P'};
  double scale = 1;
  size_t unit = 0;
  // The total picks the unit for both numbers, so that they compare directly: 0.5 GiB of 23.5 GiB
  // is written in G, not as 512 M. Totals past the last unit stay in P.
  while (unit + 1 < kUnits.size() && usage->total_bytes >= scale * 1024) {
    scale *= 1024;
    ++unit;
  }
  return fmt::format("{:.1f}/{:.1f}{} {:3.0f}%", usage->used_bytes / scale,
                     usage->total_bytes / scale, kUnits[unit], *percent);
}

// CPU use over the last minute, each cell the highest of its share of it.
std::string CpuSparkline(const std::vector<Snapshot>& recent, int64_t now) {
  constexpr int64_t kSpan = 60;
  std::array<double, kSparkCells> highest;
  highest.fill(-1);
  for (const Snapshot& s : recent) {
    const int64_t age = SaturatingSub(now, s.time);
    if (!s.cpu || age < 0 || age >= kSpan) continue;
    const size_t cell = kSparkCells - 1 - static_cast<size_t>(age * kSparkCells / kSpan);
    highest[cell] = std::max(highest[cell], std::clamp(s.cpu->used_percent, 0.0, 100.0));
  }
  std::string line;
  for (const double value : highest) {
    line += value < 0 ? " " : SparkBar(value / 100);
  }
  return line;
}

std::string AgeCell(const FleetRow& row, int64_t now) {
  if (row.recent.empty()) return "-";
  // A snapshot stamped ahead of `now` counts as age 0.
  const int64_t age = std::max<int64_t>(0, SaturatingSub(now, row.NewestTime()));
  // Each unit runs on to two full digits before the next takes over: 99 s is "99s", 100 s "1m",
  // 5999 s "99m", 6000 s "1h".
  if (age < 100) return fmt::format("{}s", age);
  if (age < 100 * 60) return fmt::format("{}m", age / 60);
  return fmt::format("{}h", age / 3600);
}

const char* StateColour(RowState state) {
  switch (state) {
    case RowState::kUp: return "\x1b[32m";
    case RowState::kStale: return "\x1b[33m";
    case RowState::kDown: return "\x1b[31m";
  }
  return "";
}

// Which columns a table shows and how wide the device and reason columns
// are, for one width of terminal.
struct Layout {
  size_t device = 0;
  bool cpu = true;
  bool sparkline = true;
  bool memory = true;
  bool disk = true;
  size_t reason = 0;  // 0: no reason column

  // The width of a line, the reason column at `reason_width`.
  size_t Width(size_t reason_width) const {
    size_t width = device + 1 + kStateWidth + 1 + kAgeWidth;
    if (cpu) width += 1 + kCpuWidth;
    if (sparkline) width += 1 + kSparkCells;
    if (memory) width += 1 + kUsageWidth;
    if (disk) width += 1 + kUsageWidth;
    if (reason_width > 0) width += 1 + reason_width;
    return width;
  }
};

// What gives way, in this order, while a line is wider than the terminal:
// the sparkline, the device column beyond 24 characters, the disk, the
// memory, the device column beyond 16 and the CPU. The device's label keeps
// its port whatever its width (FitAddress); the reason takes what is left.
using Shrink = void (*)(Layout&);
constexpr Shrink kShrinkOrder[] = {
    [](Layout& l) { l.sparkline = false; },
    [](Layout& l) { l.device = std::min<size_t>(l.device, 24); },
    [](Layout& l) { l.disk = false; },
    [](Layout& l) { l.memory = false; },
    [](Layout& l) { l.device = std::min<size_t>(l.device, 16); },
    [](Layout& l) { l.cpu = false; },
};

Layout MakeLayout(const std::vector<FleetRow>& rows, int columns) {
  Layout layout;
  layout.device = CharacterCount("DEVICE");
  for (const FleetRow& row : rows) {
    layout.device = std::max(layout.device, CharacterCount(row.device));
    layout.reason = std::max(layout.reason, CharacterCount(row.reason));
  }
  if (columns <= 0) return layout;
  const size_t width = static_cast<size_t>(columns);
  layout.device = std::min<size_t>(layout.device, kMaxDeviceWidth);
  const size_t least_reason = std::min<size_t>(layout.reason, kMinReasonWidth);
  for (const Shrink shrink : kShrinkOrder) {
    if (layout.Width(least_reason) <= width) break;
    shrink(layout);
  }
  // Narrower still: the device column gives what it must, to one character.
  if (const size_t needed = layout.Width(least_reason); needed > width) {
    layout.device -= std::min(layout.device - 1, needed - width);
  }
  const size_t without_reason = layout.Width(0);
  layout.reason =
      without_reason + 1 < width ? std::min(layout.reason, width - without_reason - 1) : 0;
  return layout;
}

std::string Padded(const std::string& text, size_t width, bool right) {
  const std::string blanks(width - std::min(width, CharacterCount(text)), ' ');
  return right ? blanks + text : text + blanks;
}

// The cells of a line in the layout's columns, joined by blanks; `values`
// are the cells from the CPU to the age, `dim` wraps them in faint text.
std::string LayoutLine(const Layout& layout, const std::string& device, const std::string& state,
                       const std::array<std::string, 5>& values, const std::string& reason,
                       bool dim) {
  std::string line = Padded(FitAddress(device, layout.device), layout.device, false) + " " + state;
  std::string shown;
  const auto add = [&shown](const std::string& cell, size_t width, bool right) {
    shown += " " + Padded(cell, width, right);
  };
  if (layout.cpu) add(values[0], kCpuWidth, true);
  if (layout.sparkline) add(values[1], kSparkCells, false);
  if (layout.memory) add(values[2], kUsageWidth, true);
  if (layout.disk) add(values[3], kUsageWidth, true);
  add(values[4], kAgeWidth, true);
  line += dim ? "\x1b[2m" + shown + "\x1b[22m" : shown;
  if (layout.reason > 0 && !reason.empty()) line += " " + FitEnd(reason, layout.reason);
  return line;
}

std::string RowLine(const FleetRow& row, int64_t now, const Layout& layout, bool colour) {
  std::string state = Padded(StateName(row.state), kStateWidth, false);
  if (colour) state = StateColour(row.state) + state + "\x1b[0m";
  const auto cpu = row.Cpu();
  const std::array<std::string, 5> values = {
      cpu ? fmt::format("{:.1f}", cpu->used_percent) : "-", CpuSparkline(row.recent, now),
      UsageCell(row.Memory()), UsageCell(row.Disk()), AgeCell(row, now)};
  // A device that went down keeps its last values, faint, with their age.
  const bool dim = colour && row.state == RowState::kDown;
  return LayoutLine(layout, row.device, state, values, row.reason, dim);
}

}  // namespace

std::optional<SortKey> ParseSortKey(std::string_view text) {
  // Compares with SortKeyName's own strings, so that each name is written once; a new key must
  // join this list to be parsed.
  for (const SortKey key : {SortKey::kCpu, SortKey::kMemory, SortKey::kDisk, SortKey::kDevice}) {
    if (text == SortKeyName(key)) return key;
  }
  return std::nullopt;
}

const char* SortKeyName(SortKey key) {
  switch (key) {
    case SortKey::kCpu: return "cpu";
    case SortKey::kMemory: return "memory";
    case SortKey::kDisk: return "disk";
    case SortKey::kDevice: return "device";
  }
  return "";
}

// Rows without a value go last, larger values come first, and equal ones go by device name.
void SortRows(std::vector<FleetRow>& rows, SortKey key) {
  std::stable_sort(rows.begin(), rows.end(), [key](const FleetRow& a, const FleetRow& b) {
    const auto va = SortValue(a, key);
    const auto vb = SortValue(b, key);
    if (va.has_value() != vb.has_value()) return va.has_value();
    if (va && *va != *vb) return *va > *vb;
    return a.device < b.device;
  });
}

std::vector<std::string> TableLines(const std::vector<FleetRow>& rows, int64_t now, int columns,
                                    bool colour) {
  const Layout layout = MakeLayout(rows, columns);
  std::vector<std::string> lines;
  lines.push_back(LayoutLine(layout, "DEVICE", Padded("STATE", kStateWidth, false),
                             {"CPU%", "LAST MIN", "MEMORY", "DISK", "AGE"},
                             FitEnd("REASON", layout.reason), /*dim=*/false));
  for (const FleetRow& row : rows) lines.push_back(RowLine(row, now, layout, colour));
  return lines;
}

std::string TopScreen(const std::vector<FleetRow>& rows, int64_t now, SortKey key, int columns,
                      int lines, size_t& first) {
  size_t up = 0, stale = 0, down = 0;
  for (const FleetRow& row : rows) {
    (row.state == RowState::kUp ? up : row.state == RowState::kStale ? stale : down) += 1;
  }
  // A title, the heading and a last line around the rows.
  const size_t room = static_cast<size_t>(std::max(1, lines - 3));
  first = rows.size() > room ? std::min(first, rows.size() - room) : 0;
  const size_t last = std::min(rows.size(), first + room);

  std::string screen = "\x1b[H";
  const size_t width = static_cast<size_t>(std::max(columns, 1));
  screen += FitEnd(fmt::format("ovra-monitor top: {} devices, {} up, {} stale, {} down; by {}",
                               rows.size(), up, stale, down, SortKeyName(key)),
                   width) +
            kEndLine;
  const std::vector<std::string> table = TableLines(
      std::vector<FleetRow>(rows.begin() + static_cast<ptrdiff_t>(first),
                            rows.begin() + static_cast<ptrdiff_t>(last)),
      now, columns, /*colour=*/true);
  for (const std::string& line : table) screen += line + kEndLine;
  std::string more;
  if (first > 0) more += fmt::format("+{} above  ", first);
  if (last < rows.size()) more += fmt::format("+{} more  ", rows.size() - last);
  screen += FitEnd(more + "(c m d n sort, j k scroll, q quits)", width);
  screen += "\x1b[K\x1b[J";
  return screen;
}

std::string TableJson(const std::vector<FleetRow>& rows, int64_t now) {
  using Json = nlohmann::ordered_json;
  Json devices = Json::array();
  for (const FleetRow& row : rows) {
    Json device = {{"device", row.device}, {"state", StateName(row.state)}};
    device["reason"] = row.reason.empty() ? Json(nullptr) : Json(row.reason);
    // NewestTime gives 0 without snapshots, which would read as a real time, so that case is
    // written as null. The age below is not raised to 0 as in AgeCell: it is negative for a time
    // ahead of `now`.
    device["time"] = row.recent.empty() ? Json(nullptr) : Json(row.NewestTime());
    device["age_seconds"] =
        row.recent.empty() ? Json(nullptr) : Json(SaturatingSub(now, row.NewestTime()));
    const auto cpu = row.Cpu();
    device["cpu"] = cpu ? Json{{"used_percent", cpu->used_percent}, {"cpu_count", cpu->cpu_count}}
                        : Json(nullptr);
    const auto usage = [](const std::optional<UsageSample>& u) {
      return u ? Json{{"used_bytes", u->used_bytes}, {"total_bytes", u->total_bytes}}
               : Json(nullptr);
    };
    device["memory"] = usage(row.Memory());
    device["disk"] = usage(row.Disk());
    devices.push_back(std::move(device));
  }
  return Json{{"time", now}, {"devices", devices}}.dump();
}

}  // namespace ovra::monitor
