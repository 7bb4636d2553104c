#include "output/svg_plot.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "base/saturating_time.h"
#include "base/untrusted_text.h"
#include "output/column_extremes.h"
#include "output/svg_legend.h"
#include "output/units.h"
#include "output/value_axis.h"

namespace ovra::monitor {
namespace {

constexpr double kWidth = 960;
constexpr double kLeft = 90;   // room for the value labels
constexpr double kRight = 20;
constexpr double kLegendTop = 29;  // below the title
// From the legend's last row to the first panel's frame: its title.
constexpr double kLegendToPanel = 23;
constexpr double kPanelHeight = 170;
constexpr double kPanelGap = 50;  // room for the time labels

// A device's line has a colour and a dash pattern of its own, so that lines
// of equal values stay apart and fifty devices never share the pair: the
// pattern moves one step along with the colour, and one more each time the
// colours come round again.
constexpr std::array<const char*, 10> kColours = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                                   "#9467bd", "#8c564b", "#e377c2", "#17becf",
                                                   "#7f7f7f", "#bcbd22"};
constexpr std::array<const char*, 5> kDashes = {"none", "7 3", "2 3", "10 3 2 3", "4 4"};

const char* Colour(size_t device) { return kColours[device % kColours.size()]; }

std::string LineStyle(size_t device) {
  return fmt::format(R"(stroke="{}" stroke-dasharray="{}")", Colour(device),
                     kDashes[(device + device / kColours.size()) % kDashes.size()]);
}

// Labels and errors may carry a device's bytes.
std::string Escape(const std::string& text) { return MarkupText(ValidUtf8(text)); }

// One panel's points for one device: (time, value).
using Series = std::vector<TimedValue>;

struct Panel {
  std::string title;
  std::function<Series(const DeviceWindow&)> series;
  AxisUnit unit;
  double total;  // the whole the values are part of (100 for percent)
};

// A time step that puts a handful of labels on the axis.
int64_t TimeStep(int64_t span) {
  static constexpr int64_t kSteps[] = {1,    2,    5,    10,   15,    30,    60,    120,
                                       300,  600,  900,  1800, 3600,  7200,  10800, 21600,
                                       43200, 86400, 172800, 604800};
  for (int64_t step : kSteps) {
    if (span / step <= 8) return step;
  }
  return span / 8 + 1;
}

class Canvas {
 public:
  // The times may lie anywhere in int64_t: every difference saturates.
  // `top`: where the first panel's frame starts.
  Canvas(int64_t from, int64_t to, double top)
      : top_(top), from_(from), to_(std::max(to, SaturatingAdd(from, 1))),
        span_(std::max<int64_t>(1, SaturatingSub(to_, from_))) {}

  double X(int64_t time) const {
    return kLeft + (kWidth - kLeft - kRight) *
                       static_cast<double>(SaturatingSub(time, from_)) /
                       static_cast<double>(span_);
  }

  // The pixel column of `time`; times far outside the window share the
  // columns at the ends of what a double can hold.
  int64_t Column(int64_t time) const {
    return static_cast<int64_t>(std::floor(std::clamp(X(time), -1e15, 1e15)));
  }

  // False when the panel has no sample to draw.
  bool DrawPanel(int index, const Panel& panel, std::span<const DeviceWindow> windows,
                 AxisScale scale) {
    const double top = top_ + index * (kPanelHeight + kPanelGap);
    const double bottom = top + kPanelHeight;
    std::vector<Series> lines;
    double min = std::numeric_limits<double>::infinity();
    double max = -min;
    for (const DeviceWindow& window : windows) {
      Series series = panel.series(window);
      // A value that is not a number has no place on the axis.
      std::erase_if(series, [](const auto& point) { return !std::isfinite(point.second); });
      std::sort(series.begin(), series.end());
      for (const auto& point : series) {
        min = std::min(min, point.second);
        max = std::max(max, point.second);
      }
      lines.push_back(KeepColumnExtremes(series, [this](int64_t time) { return Column(time); }));
    }
    out_ += fmt::format(R"(<text x="{}" y="{}" class="title">{}</text>)" "\n", kLeft, top - 8,
                        Escape(panel.title));
    DrawTimeAxis(top, bottom);
    out_ += fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{}" class="frame"/>)" "\n", kLeft,
                        top, kWidth - kLeft - kRight, kPanelHeight);
    if (min > max) {
      out_ += fmt::format(R"(<text x="{:.1f}" y="{:.1f}" class="empty">no samples</text>)" "\n",
                          (kLeft + kWidth - kRight) / 2, top + kPanelHeight / 2);
      return false;
    }
    const ValueAxis axis = MakeValueAxis(min, max, panel.total, scale, panel.unit);
    const auto y = [&](double value) { return bottom - kPanelHeight * axis.Share(value); };
    for (const double value : axis.Ticks()) {
      out_ += fmt::format(R"(<line x1="{}" y1="{:.1f}" x2="{}" y2="{:.1f}" class="grid"/>)" "\n",
                          kLeft, y(value), kWidth - kRight, y(value));
      out_ += fmt::format(R"(<text x="{}" y="{:.1f}" class="value">{}</text>)" "\n", kLeft - 6,
                          y(value) + 4, Escape(axis.Label(value)));
    }
    for (size_t d = 0; d < lines.size(); ++d) {
      const Series& series = lines[d];
      if (series.empty()) continue;
      std::string points;
      for (const auto& [time, value] : series) {
        points += fmt::format("{:.1f},{:.1f} ", X(time), y(value));
      }
      points.pop_back();
      out_ += fmt::format(R"(<polyline points="{}" {} class="line"/>)" "\n", points,
                          LineStyle(d));
      // A single sample makes no line: mark it.
      if (series.size() == 1) {
        out_ += fmt::format(R"(<circle cx="{:.1f}" cy="{:.1f}" r="2.5" fill="{}"/>)" "\n",
                            X(series[0].first), y(series[0].second), Colour(d));
      }
    }
    return true;
  }

  std::string& out() { return out_; }

 private:
  void DrawTimeAxis(double top, double bottom) {
    const int64_t step = TimeStep(span_);
    // Past a day the same hour comes again: the labels say which day.
    const char* format = span_ > 86400 ? "%m-%d %H:%M" : step >= 60 ? "%H:%M" : "%H:%M:%S";
    // A step past `to_` is never taken, so that a window that ends near the
    // end of int64_t cannot wrap around and tick for ever.
    for (int64_t time = FirstTick(step); time <= to_; time += step) {
      out_ += fmt::format(R"(<line x1="{0:.1f}" y1="{1}" x2="{0:.1f}" y2="{2}" class="grid"/>)" "\n",
                          X(time), top, bottom + 4);
      out_ += fmt::format(R"(<text x="{:.1f}" y="{}" class="time">{}</text>)" "\n", X(time),
                          bottom + 18, FormatLocalTime(time, format));
      if (SaturatingSub(to_, time) < step) break;
    }
  }

  // The first multiple of `step` from `from_` on (`from_` itself when that
  // multiple would lie beyond the end of int64_t).
  int64_t FirstTick(int64_t step) const {
    const int64_t below = SaturatingSub(from_, (from_ % step + step) % step);
    return below >= from_ ? below : std::max(from_, SaturatingAdd(below, step));
  }

  double top_;
  int64_t from_;
  int64_t to_;
  int64_t span_;  // to_ - from_, at least 1
  std::string out_;
};

Series CpuSeries(const DeviceWindow& window) {
  Series series;
  for (const CpuSample& s : window.cpu) series.emplace_back(s.time, s.used_percent);
  return series;
}

Series UsedSeries(const std::vector<UsageSample>& samples) {
  Series series;
  for (const UsageSample& s : samples) series.emplace_back(s.time, s.used_bytes);
  return series;
}

// The largest total of `samples` across devices: the whole the panel's
// title names, and the top of an axis scaled to the total.
double MaxTotal(std::span<const DeviceWindow> windows,
                const std::vector<UsageSample> DeviceWindow::*samples) {
  double max = 0;
  for (const DeviceWindow& window : windows) {
    for (const UsageSample& s : window.*samples) {
      if (std::isfinite(s.total_bytes)) max = std::max(max, s.total_bytes);
    }
  }
  return max;
}

}  // namespace

bool HasSamples(std::span<const DeviceWindow> windows) {
  return std::any_of(windows.begin(), windows.end(), [](const DeviceWindow& w) {
    return !w.cpu.empty() || !w.memory.empty() || !w.disk.empty();
  });
}

std::string RenderSvgPlot(std::span<const DeviceWindow> windows, AxisScale scale) {
  const int64_t from = windows.empty() ? 0 : windows.front().from;
  const int64_t to = windows.empty() ? 1 : windows.front().to;
  // A down device is listed with its reason. The legend takes the rows it
  // needs, and the picture grows to hold them.
  std::vector<std::string> labels;
  for (const DeviceWindow& window : windows) {
    std::string label = ValidUtf8(window.device);
    if (window.outcome != QueryOutcome::kOk) label += " (" + ValidUtf8(window.error) + ")";
    labels.push_back(std::move(label));
  }
  const Legend legend = LayOutLegend(labels, kLeft, kWidth - kRight, kLegendTop);
  const double top = std::max(legend.bottom, kLegendTop + kLegendRowPx) + kLegendToPanel;
  const double height = top + 3 * (kPanelHeight + kPanelGap);
  Canvas canvas(from, to, top);
  std::string& out = canvas.out();
  out += fmt::format(
      R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{1}" viewBox="0 0 {0} {1}" font-family="sans-serif" font-size="12">
<style>
.title {{ font-size: 14px; font-weight: bold; }}
.value {{ text-anchor: end; fill: #444; }}
.time {{ text-anchor: middle; fill: #444; }}
.grid {{ stroke: #ddd; stroke-width: 1; }}
.frame {{ fill: none; stroke: #888; stroke-width: 1; }}
.line {{ fill: none; stroke-width: 1.5; }}
.empty {{ text-anchor: middle; fill: #888; font-size: 14px; }}
</style>
<rect width="100%" height="100%" fill="white"/>
<text x="{2}" y="20" class="title">Resource usage {3} .. {4} (local time)</text>
)",
      kWidth, height, kLeft, FormatLocalTime(from), FormatLocalTime(to));
  for (size_t d = 0; d < legend.items.size(); ++d) {
    const LegendItem& item = legend.items[d];
    out += fmt::format(
        R"(<line x1="{0}" y1="{1:.1f}" x2="{2}" y2="{1:.1f}" {3} stroke-width="3"/><text x="{4}" y="{5:.1f}">{6}</text>)"
        "\n",
        item.x, item.y, item.x + kLegendSwatchPx, LineStyle(d), item.x + kLegendLabelOffsetPx,
        item.y + 4, MarkupText(item.label));
  }
  const auto of = [](const char* what, double total) {
    return total > 0 ? fmt::format("{}, of {}", what, FormatBytes(total)) : std::string(what);
  };
  const double memory_total = MaxTotal(windows, &DeviceWindow::memory);
  const double disk_total = MaxTotal(windows, &DeviceWindow::disk);
  const Panel panels[] = {
      {"CPU (%)", CpuSeries, AxisUnit::kPercent, 100},
      {of("Memory used", memory_total), [](const DeviceWindow& w) { return UsedSeries(w.memory); },
       AxisUnit::kBytes, memory_total},
      {of("Disk used", disk_total), [](const DeviceWindow& w) { return UsedSeries(w.disk); },
       AxisUnit::kBytes, disk_total},
  };
  for (int i = 0; i < 3; ++i) canvas.DrawPanel(i, panels[i], windows, scale);
  out += "</svg>\n";
  return out;
}

}  // namespace ovra::monitor
