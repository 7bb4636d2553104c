#include "watch/terminal_chart.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "base/saturating_time.h"
#include "base/untrusted_text.h"
#include "output/snapshot_text.h"
#include "output/units.h"
#include "output/value_axis.h"

namespace ovra::monitor {
namespace {

// Eight heights of a cell, lowest first.
constexpr std::array<const char*, 8> kBars = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr int kLabelWidth = 8;
// The value, then the sparkline's range after it.
constexpr int kValueWidth = 54;
// Clears the rest of the line, so that a shorter line leaves nothing behind.
constexpr char kEndLine[] = "\x1b[K\n";

// As the chart says it: the total stays beside the value when the
// sparkline is scaled to the data.
std::string UsedText(const std::optional<UsageSample>& usage) {
  return usage ? FormatBytes(usage->used_bytes) + " used, of " + FormatBytes(usage->total_bytes)
               : "-";
}

const char* LinkText(Link link) {
  switch (link) {
    case Link::kConnecting: return "connecting";
    case Link::kConnected: return "connected";
    case Link::kReconnecting: return "reconnecting";
  }
  return "";
}

// One metric of a snapshot: its value and the whole it is part of.
struct Reading {
  double value;
  double total;
};
using Metric = std::function<std::optional<Reading>(const Snapshot&)>;

std::optional<Reading> CpuReading(const Snapshot& s) {
  if (!s.cpu) return std::nullopt;
  return Reading{s.cpu->used_percent, 100};
}

std::optional<Reading> UsageReading(const std::optional<UsageSample>& usage) {
  if (!usage) return std::nullopt;
  return Reading{usage->used_bytes, usage->total_bytes};
}

// `cells` of a metric's last minute up to `now`, each a bar on the axis of
// the values shown (blank for a missing sample), then the axis' range.
std::string Sparkline(const RecentSnapshots& recent, int64_t now, int cells, const Metric& metric,
                      AxisScale scale, AxisUnit unit) {
  double min = std::numeric_limits<double>::infinity();
  double max = -min;
  double total = 0;
  std::vector<std::pair<size_t, double>> points;  // cell, value
  for (const Snapshot& s : recent.snapshots()) {
    const int64_t age = SaturatingSub(now, s.time);
    const auto reading = metric(s);
    if (age < 0 || age >= cells || !reading || !std::isfinite(reading->value)) continue;
    points.emplace_back(static_cast<size_t>(cells - 1 - age), reading->value);
    min = std::min(min, reading->value);
    max = std::max(max, reading->value);
    if (std::isfinite(reading->total)) total = std::max(total, reading->total);
  }
  std::vector<std::string> line(static_cast<size_t>(cells), " ");
  if (points.empty()) return fmt::format("{}", fmt::join(line, ""));
  const ValueAxis axis = MakeValueAxis(min, max, total, scale, unit);
  for (const auto& [cell, value] : points) {
    line[cell] = kBars[static_cast<size_t>(axis.Share(value) * (kBars.size() - 1) + 0.5)];
  }
  return fmt::format("{}  [{} .. {}]", fmt::join(line, ""), axis.Label(axis.low),
                     axis.Label(axis.high));
}

}  // namespace

void TerminalChart::Add(const Snapshot& snapshot) {
  ++samples_seen_;
  Fill(snapshot);
}

void TerminalChart::Fill(const Snapshot& snapshot) { recent_.Insert(snapshot); }

std::string TerminalChart::Render(int64_t now, Link link, const std::string& error,
                                  uint64_t malformed, int columns) const {
  const int cells = static_cast<int>(std::clamp<int64_t>(
      columns - kLabelWidth - kValueWidth - 2, 0, kSpanSeconds));
  const Snapshot* latest = recent_.snapshots().empty() ? nullptr : &recent_.snapshots().back();
  // Values that no longer arrive say how old they are.
  const std::string age =
      latest != nullptr && link != Link::kConnected
          ? fmt::format(" ({} s ago)", std::max<int64_t>(0, SaturatingSub(now, latest->time)))
          : "";
  const auto row = [&](const char* label, const Metric& metric, AxisUnit unit,
                       const std::string& value) {
    return fmt::format("{:<{}}{}  {}{}{}", label, kLabelWidth,
                       Sparkline(recent_, now, cells, metric, scale_, unit), value,
                       value == "-" ? "" : age, kEndLine);
  };
  std::string screen = "\x1b[H";
  const std::string device = PrintableText(device_);
  screen += fmt::format("ovra-monitor watch {}: the last minute{}", device, kEndLine);
  screen += kEndLine;
  screen += row("cpu", CpuReading, AxisUnit::kPercent,
                CpuText(latest ? latest->cpu : std::nullopt));
  screen += row("memory", [](const Snapshot& s) { return UsageReading(s.memory); },
                AxisUnit::kBytes, UsedText(latest ? latest->memory : std::nullopt));
  screen += row("disk", [](const Snapshot& s) { return UsageReading(s.disk); }, AxisUnit::kBytes,
                UsedText(latest ? latest->disk : std::nullopt));
  screen += kEndLine;
  screen += fmt::format("{}  {}", device, LinkText(link));
  if (!error.empty()) screen += ": " + PrintableText(error);
  screen += fmt::format("  samples {}", samples_seen_);
  if (malformed > 0) screen += fmt::format("  malformed {}", malformed);
  screen += fmt::format("  (q quits){}", kEndLine);
  screen += "\x1b[J";
  return screen;
}

}  // namespace ovra::monitor
