// The value axis of a picture (plot panels, sparklines): where it starts and
// ends, its ticks and their labels. Scaled to the data, a line that moves a
// little is seen to move; scaled to the total, its height reads as a share.
#ifndef OVRA_MONITOR_SRC_OUTPUT_VALUE_AXIS_H_
#define OVRA_MONITOR_SRC_OUTPUT_VALUE_AXIS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra::monitor {

enum class AxisScale { kData, kTotal };

// "data" or "total"; nullopt for anything else.
std::optional<AxisScale> ParseAxisScale(std::string_view text);

enum class AxisUnit { kPercent, kBytes };

struct ValueAxis {
  double low = 0;
  double high = 1;  // > low
  double step = 1;  // between ticks, from low to high
  AxisUnit unit = AxisUnit::kPercent;

  // Where `value` falls, from 0 (low) to 1 (high), clamped; 0 for a value
  // that is not a number.
  double Share(double value) const;
  // The ticks' values, low to high.
  std::vector<double> Ticks() const;
  // A tick's label, in one unit for the whole axis and with as many decimals
  // as the step needs: "2.75 GiB", "40 %".
  std::string Label(double value) const;
};

// The axis for values from `min` to `max` (finite) whose whole is `total`:
// kTotal runs from 0 to `total` (100 for percent) in four steps; kData runs
// from a round value at or below `min` to one at or above `max`, in round
// steps (1, 2 or 5 of a power of ten, of the axis' byte unit for bytes),
// and a flat line gets a band around it.
ValueAxis MakeValueAxis(double min, double max, double total, AxisScale scale, AxisUnit unit);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_OUTPUT_VALUE_AXIS_H_
