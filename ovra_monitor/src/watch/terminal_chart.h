// The live chart of a watch: per metric a sparkline of the last minute and
// the current value, then a status line.
#ifndef OVRA_MONITOR_SRC_WATCH_TERMINAL_CHART_H_
#define OVRA_MONITOR_SRC_WATCH_TERMINAL_CHART_H_

#include <cstdint>
#include <string>

#include "output/value_axis.h"
#include "follow/recent_snapshots.h"
#include "follow/sample_feed.h"

namespace ovra::monitor {

class TerminalChart {
 public:
  static constexpr int64_t kSpanSeconds = 60;

  // `scale`: the sparklines' axes, from just below to just above the
  // minute's values, or from 0 to the total.
  explicit TerminalChart(std::string device, AxisScale scale = AxisScale::kData)
      : device_(std::move(device)), scale_(scale) {}

  // Add charts a new snapshot and counts it as seen; Fill charts one from
  // the device's history, in its place by time, unless one of that time is
  // charted already.
  void Add(const Snapshot& snapshot);
  void Fill(const Snapshot& snapshot);
  uint64_t samples_seen() const { return samples_seen_; }

  // The whole screen, drawn from the top left over what was there, for a
  // terminal `columns` wide, no line wider; `now` is the right end of the
  // sparklines. On a narrow terminal the sparklines narrow first, then lose
  // their ranges, then go; a line still too wide is cut with an ellipsis,
  // the device's label in the title shortened in its middle.
  // `error`: why the device cannot be reached, or empty. While not
  // connected, the last values carry their age.
  std::string Render(int64_t now, Link link, const std::string& error, uint64_t malformed,
                     int columns) const;

 private:
  std::string device_;
  AxisScale scale_;
  RecentSnapshots recent_{kSpanSeconds};
  uint64_t samples_seen_ = 0;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_WATCH_TERMINAL_CHART_H_
