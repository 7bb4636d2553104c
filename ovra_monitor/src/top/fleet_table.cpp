#include "top/fleet_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/saturating_time.h"
#include "base/untrusted_text.h"

namespace ovra::monitor {
namespace {

// Eight heights of a cell, lowest first.
constexpr std::array<const char*, 8> kBars = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr int kStateWidth = 5;
constexpr int kCpuWidth = 5;
constexpr int kSparkCells = 10;
constexpr int kUsageWidth = 16;
constexpr int kAgeWidth = 5;
// The columns right of the device, with the blank before each.
constexpr int kFixedWidth =
    kStateWidth + kCpuWidth + kSparkCells + 2 * kUsageWidth + kAgeWidth + 6;
constexpr int kMinDeviceWidth = 10;
constexpr int kMaxDeviceWidth = 40;
// Clears the rest of the line, so that a shorter line leaves nothing behind.
constexpr char kEndLine[] = "\x1b[K\n";

std::optional<double> UsagePercent(const std::optional<UsageSample>& usage) {
  if (!usage || usage->total_bytes <= 0) return std::nullopt;
  return usage->used_bytes / usage->total_bytes * 100;
}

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
    line += value < 0 ? " " : kBars[static_cast<size_t>(value / 100 * (kBars.size() - 1) + 0.5)];
  }
  return line;
}

std::string AgeCell(const FleetRow& row, int64_t now) {
  if (row.recent.empty()) return "-";
  const int64_t age = std::max<int64_t>(0, SaturatingSub(now, row.NewestTime()));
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

// `text` cut to `width` bytes, marking the cut. Labels and reasons are
// printable already; a cut through a character leaves U+FFFD, not a part of
// one.
std::string Fit(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  return width == 0 ? "" : ValidUtf8(text.substr(0, width - 1)) + "~";
}

std::string RowLine(const FleetRow& row, int64_t now, int device_width, bool colour) {
  std::string state = fmt::format("{:<{}}", StateName(row.state), kStateWidth);
  if (colour) state = StateColour(row.state) + state + "\x1b[0m";
  std::string line =
      fmt::format("{:<{}} {}", Fit(row.device, device_width), device_width, state);
  if (row.state == RowState::kDown) {
    return line + " " + Fit(row.reason, kFixedWidth - kStateWidth - 2);
  }
  const auto cpu = row.Cpu();
  line += fmt::format(" {:>{}} {} {:>{}} {:>{}} {:>{}}",
                      cpu ? fmt::format("{:.1f}", cpu->used_percent) : "-", kCpuWidth,
                      CpuSparkline(row.recent, now), UsageCell(row.Memory()), kUsageWidth,
                      UsageCell(row.Disk()), kUsageWidth, AgeCell(row, now), kAgeWidth);
  return line;
}

int DeviceWidth(const std::vector<FleetRow>& rows, int columns) {
  if (columns > 0) {
    return std::clamp(columns - kFixedWidth - 1, kMinDeviceWidth, kMaxDeviceWidth);
  }
  size_t widest = kMinDeviceWidth;
  for (const FleetRow& row : rows) widest = std::max(widest, row.device.size());
  return static_cast<int>(widest);
}

}  // namespace

std::optional<SortKey> ParseSortKey(std::string_view text) {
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
  const int device_width = DeviceWidth(rows, columns);
  std::vector<std::string> lines;
  lines.push_back(fmt::format("{:<{}} {:<{}} {:>{}} {:<{}} {:>{}} {:>{}} {:>{}}", "DEVICE",
                              device_width, "STATE", kStateWidth, "CPU%", kCpuWidth,
                              "LAST MIN", kSparkCells, "MEMORY", kUsageWidth, "DISK",
                              kUsageWidth, "AGE", kAgeWidth));
  for (const FleetRow& row : rows) lines.push_back(RowLine(row, now, device_width, colour));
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
  screen += fmt::format("ovra-monitor top: {} devices, {} up, {} stale, {} down; by {}{}",
                        rows.size(), up, stale, down, SortKeyName(key), kEndLine);
  const std::vector<std::string> table = TableLines(
      std::vector<FleetRow>(rows.begin() + static_cast<ptrdiff_t>(first),
                            rows.begin() + static_cast<ptrdiff_t>(last)),
      now, columns, /*colour=*/true);
  for (const std::string& line : table) screen += line + kEndLine;
  std::string more;
  if (first > 0) more += fmt::format("+{} above  ", first);
  if (last < rows.size()) more += fmt::format("+{} more  ", rows.size() - last);
  screen += more + "(c m d n sort, j k scroll, q quits)";
  screen += "\x1b[K\x1b[J";
  return screen;
}

std::string TableJson(const std::vector<FleetRow>& rows, int64_t now) {
  using Json = nlohmann::ordered_json;
  Json devices = Json::array();
  for (const FleetRow& row : rows) {
    Json device = {{"device", row.device}, {"state", StateName(row.state)}};
    device["reason"] = row.reason.empty() ? Json(nullptr) : Json(row.reason);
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
