#include "output/svg_plot.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "core/saturating_time.h"
#include "core/untrusted_text.h"
#include "output/units.h"

namespace ovra::monitor {
namespace {

constexpr double kWidth = 960;
constexpr double kLeft = 90;   // room for the value labels
constexpr double kRight = 20;
constexpr double kTop = 70;    // title and legend
constexpr double kPanelHeight = 170;
constexpr double kPanelGap = 50;  // room for the time labels
constexpr int kValueTicks = 4;

constexpr std::array<const char*, 8> kColours = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                                  "#9467bd", "#8c564b", "#e377c2", "#17becf"};

// Labels and errors may carry a device's bytes.
std::string Escape(const std::string& text) { return MarkupText(ValidUtf8(text)); }

// One panel's points for one device: (time, value).
using Series = std::vector<std::pair<int64_t, double>>;

struct Panel {
  const char* title;
  std::function<Series(const DeviceWindow&)> series;
  std::function<std::string(double)> label;
  double fixed_top;  // the axis' top, or 0 to take it from the data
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
  Canvas(int64_t from, int64_t to)
      : from_(from), to_(std::max(to, SaturatingAdd(from, 1))),
        span_(std::max<int64_t>(1, SaturatingSub(to_, from_))) {}

  double X(int64_t time) const {
    return kLeft + (kWidth - kLeft - kRight) *
                       static_cast<double>(SaturatingSub(time, from_)) /
                       static_cast<double>(span_);
  }

  void DrawPanel(int index, const Panel& panel, std::span<const DeviceWindow> windows) {
    const double top = kTop + index * (kPanelHeight + kPanelGap);
    const double bottom = top + kPanelHeight;
    double max = panel.fixed_top;
    if (max <= 0) {
      for (const DeviceWindow& window : windows) {
        for (const auto& [time, value] : panel.series(window)) max = std::max(max, value);
      }
      if (max <= 0) max = 1;
    }
    const auto y = [&](double value) { return bottom - kPanelHeight * std::clamp(value / max, 0.0, 1.0); };

    out_ += fmt::format(R"(<text x="{}" y="{}" class="title">{}</text>)" "\n", kLeft, top - 8,
                        panel.title);
    for (int t = 0; t <= kValueTicks; ++t) {
      const double value = max * t / kValueTicks;
      out_ += fmt::format(R"(<line x1="{}" y1="{:.1f}" x2="{}" y2="{:.1f}" class="grid"/>)" "\n",
                          kLeft, y(value), kWidth - kRight, y(value));
      out_ += fmt::format(R"(<text x="{}" y="{:.1f}" class="value">{}</text>)" "\n", kLeft - 6,
                          y(value) + 4, Escape(panel.label(value)));
    }
    const int64_t step = TimeStep(span_);
    const char* format = step >= 86400 ? "%m-%d %H:%M" : step >= 60 ? "%H:%M" : "%H:%M:%S";
    // A step past `to_` is never taken, so that a window that ends near the
    // end of int64_t cannot wrap around and tick for ever.
    for (int64_t time = FirstTick(step); time <= to_; time += step) {
      out_ += fmt::format(R"(<line x1="{0:.1f}" y1="{1}" x2="{0:.1f}" y2="{2}" class="grid"/>)" "\n",
                          X(time), top, bottom + 4);
      out_ += fmt::format(R"(<text x="{:.1f}" y="{}" class="time">{}</text>)" "\n", X(time),
                          bottom + 18, FormatLocalTime(time, format));
      if (SaturatingSub(to_, time) < step) break;
    }
    out_ += fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{}" class="frame"/>)" "\n", kLeft,
                        top, kWidth - kLeft - kRight, kPanelHeight);
    for (size_t d = 0; d < windows.size(); ++d) {
      Series series = panel.series(windows[d]);
      std::sort(series.begin(), series.end());
      if (series.empty()) continue;
      std::string points;
      for (const auto& [time, value] : series) {
        points += fmt::format("{:.1f},{:.1f} ", X(time), y(value));
      }
      points.pop_back();
      out_ += fmt::format(R"(<polyline points="{}" stroke="{}" class="line"/>)" "\n", points,
                          kColours[d % kColours.size()]);
      // A single sample makes no line: mark it.
      if (series.size() == 1) {
        out_ += fmt::format(R"(<circle cx="{:.1f}" cy="{:.1f}" r="2.5" fill="{}"/>)" "\n",
                            X(series[0].first), y(series[0].second), kColours[d % kColours.size()]);
      }
    }
  }

  std::string& out() { return out_; }

 private:
  // The first multiple of `step` from `from_` on (`from_` itself when that
  // multiple would lie beyond the end of int64_t).
  int64_t FirstTick(int64_t step) const {
    const int64_t below = SaturatingSub(from_, (from_ % step + step) % step);
    return below >= from_ ? below : std::max(from_, SaturatingAdd(below, step));
  }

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

// The largest total of `samples` across devices: the axis reaches the
// capacity, so that a line's height reads as a share of it.
double MaxTotal(std::span<const DeviceWindow> windows,
                const std::vector<UsageSample> DeviceWindow::*samples) {
  double max = 0;
  for (const DeviceWindow& window : windows) {
    for (const UsageSample& s : window.*samples) max = std::max(max, s.total_bytes);
  }
  return max;
}

}  // namespace

std::string RenderSvgPlot(std::span<const DeviceWindow> windows) {
  const int64_t from = windows.empty() ? 0 : windows.front().from;
  const int64_t to = windows.empty() ? 1 : windows.front().to;
  const double height = kTop + 3 * (kPanelHeight + kPanelGap);
  Canvas canvas(from, to);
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
</style>
<rect width="100%" height="100%" fill="white"/>
<text x="{2}" y="20" class="title">Resource usage {3} .. {4} (local time)</text>
)",
      kWidth, height, kLeft, FormatLocalTime(from), FormatLocalTime(to));
  double legend_x = kLeft;
  for (size_t d = 0; d < windows.size(); ++d) {
    std::string label = windows[d].device;
    if (windows[d].outcome != QueryOutcome::kOk) label += " (" + windows[d].error + ")";
    out += fmt::format(
        R"(<line x1="{0}" y1="38" x2="{1}" y2="38" stroke="{2}" stroke-width="3"/><text x="{3}" y="42">{4}</text>)"
        "\n",
        legend_x, legend_x + 20, kColours[d % kColours.size()], legend_x + 25, Escape(label));
    legend_x += 40 + 7.0 * static_cast<double>(label.size());
  }
  const double memory_top = MaxTotal(windows, &DeviceWindow::memory);
  const double disk_top = MaxTotal(windows, &DeviceWindow::disk);
  const Panel panels[] = {
      {"CPU (%)", CpuSeries, [](double v) { return fmt::format("{:.0f} %", v); }, 100},
      {"Memory used (bytes, axis up to the total)",
       [](const DeviceWindow& w) { return UsedSeries(w.memory); }, FormatBytes, memory_top},
      {"Disk used (bytes, axis up to the capacity)",
       [](const DeviceWindow& w) { return UsedSeries(w.disk); }, FormatBytes, disk_top},
  };
  for (int i = 0; i < 3; ++i) canvas.DrawPanel(i, panels[i], windows);
  out += "</svg>\n";
  return out;
}

}  // namespace ovra::monitor
