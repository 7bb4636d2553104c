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
#include "output/fit_text.h"
#include "output/spark_bar.h"
#include "output/units.h"
#include "output/value_axis.h"

namespace ovra::monitor {
namespace {

constexpr size_t kLabelWidth = 8;
// A sparkline narrower than this loses its range before it narrows further.
constexpr size_t kRangedCells = 10;
constexpr int64_t kSpanSeconds = TerminalChart::kSpanSeconds;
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

// A metric's last minute up to `now` on the axis of the values shown:
// `cells` bars, one a second, the newest at the right end (blank for a
// missing sample), and the axis' range; no range without samples.
struct Sparkline {
  std::string bars;
  std::string range;
};

Sparkline DrawSparkline(const RecentSnapshots& recent, int64_t now, int cells,
                        const Metric& metric, AxisScale scale, AxisUnit unit) {
  double min = std::numeric_limits<double>::infinity();
  double max = -min;
  double total = 0;
  std::vector<std::pair<int64_t, double>> points;  // age, value
  for (const Snapshot& s : recent.snapshots()) {
    const int64_t age = SaturatingSub(now, s.time);
    const auto reading = metric(s);
    if (age < 0 || age >= kSpanSeconds || !reading || !std::isfinite(reading->value)) continue;
    points.emplace_back(age, reading->value);
    min = std::min(min, reading->value);
    max = std::max(max, reading->value);
    if (std::isfinite(reading->total)) total = std::max(total, reading->total);
  }
  std::vector<std::string> line(static_cast<size_t>(cells), " ");
  if (points.empty()) return {fmt::format("{}", fmt::join(line, "")), ""};
  const ValueAxis axis = MakeValueAxis(min, max, total, scale, unit);
  for (const auto& [age, value] : points) {
    if (age >= cells) continue;
    line[static_cast<size_t>(cells - 1 - age)] = SparkBar(axis.Share(value));
  }
  return {fmt::format("{}", fmt::join(line, "")),
          fmt::format("[{} .. {}]", axis.Label(axis.low), axis.Label(axis.high))};
}

}  // namespace

void TerminalChart::Add(const Snapshot& snapshot) {
  ++samples_seen_;
  Fill(snapshot);
}

void TerminalChart::Fill(const Snapshot& snapshot) { recent_.Insert(snapshot); }

std::string TerminalChart::Render(int64_t now, Link link, const std::string& error,
                                  uint64_t malformed, int columns) const {
  const size_t width = static_cast<size_t>(std::max(columns, 1));
  const Snapshot* latest = recent_.snapshots().empty() ? nullptr : &recent_.snapshots().back();
  // Values that no longer arrive say how old they are.
  const std::string age =
      latest != nullptr && link != Link::kConnected
          ? fmt::format(" ({} s ago)", std::max<int64_t>(0, SaturatingSub(now, latest->time)))
          : "";
  struct Row {
    const char* label;
    Metric metric;
    AxisUnit unit;
    std::string value;
  };
  const Row rows[] = {
      {"cpu", CpuReading, AxisUnit::kPercent, CpuText(latest ? latest->cpu : std::nullopt)},
      {"memory", [](const Snapshot& s) { return UsageReading(s.memory); }, AxisUnit::kBytes,
       UsedText(latest ? latest->memory : std::nullopt)},
      {"disk", [](const Snapshot& s) { return UsageReading(s.disk); }, AxisUnit::kBytes,
       UsedText(latest ? latest->disk : std::nullopt)},
  };
  // The widest value and range, so that the rows stay in columns.
  size_t value_width = 0;
  size_t range_width = 0;
  for (const Row& row : rows) {
    value_width = std::max(value_width, CharacterCount(row.value + (row.value == "-" ? "" : age)));
    range_width = std::max(
        range_width,
        CharacterCount(DrawSparkline(recent_, now, 0, row.metric, scale_, row.unit).range));
  }
  // On a narrow terminal the sparklines narrow first, then lose their
  // ranges, then go; only then is a value cut.
  const size_t room = width - std::min(width, kLabelWidth + 2 + value_width);
  const bool ranged = range_width > 0 && room >= kRangedCells + 2 + range_width;
  const size_t cells =
      std::min<size_t>(kSpanSeconds, ranged ? room - 2 - range_width : room);

  std::string screen = "\x1b[H";
  const std::string device = PrintableText(device_);
  const auto line = [&screen, width](const std::string& text) {
    screen += FitEnd(text, width) + kEndLine;
  };
  constexpr std::string_view kTitle = "ovra-monitor watch : the last minute";
  // The title keeps its words while the device keeps ten characters.
  const size_t device_width = width >= kTitle.size() + 10 ? width - kTitle.size() : width / 2;
  line(fmt::format("ovra-monitor watch {}: the last minute", FitAddress(device, device_width)));
  line("");
  for (const Row& row : rows) {
    const Sparkline spark =
        DrawSparkline(recent_, now, static_cast<int>(cells), row.metric, scale_, row.unit);
    std::string text = fmt::format("{:<{}}{}", row.label, kLabelWidth, spark.bars);
    if (ranged) {
      text += "  " + spark.range + std::string(range_width - CharacterCount(spark.range), ' ');
    }
    line(text + "  " + row.value + (row.value == "-" ? "" : age));
  }
  line("");
  std::string status = fmt::format("{}  {}", device, LinkText(link));
  if (!error.empty()) status += ": " + PrintableText(error);
  status += fmt::format("  samples {}", samples_seen_);
  if (malformed > 0) status += fmt::format("  malformed {}", malformed);
  line(status + "  (q quits)");
  screen += "\x1b[J";
  return screen;
}

}  // namespace ovra::monitor
