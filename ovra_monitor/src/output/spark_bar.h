// One cell of a terminal sparkline: a bar of eight heights.
#ifndef OVRA_MONITOR_SRC_OUTPUT_SPARK_BAR_H_
#define OVRA_MONITOR_SRC_OUTPUT_SPARK_BAR_H_

#include <array>
#include <cstddef>

namespace ovra::monitor {

// The bar for `share` of the cell's height, to the nearest of eight.
// REQUIRES: 0 <= share <= 1.
inline const char* SparkBar(double share) {
  static constexpr std::array<const char*, 8> kBars = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
  return kBars[static_cast<size_t>(share * (kBars.size() - 1) + 0.5)];
}

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_OUTPUT_SPARK_BAR_H_
