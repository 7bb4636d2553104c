// A line of far more points than its picture has pixel columns, thinned to
// what can be seen: a day of 1-second samples would otherwise draw a
// hundred points into every column and make the picture large and slow.
#ifndef OVRA_MONITOR_SRC_OUTPUT_COLUMN_EXTREMES_H_
#define OVRA_MONITOR_SRC_OUTPUT_COLUMN_EXTREMES_H_

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace ovra::monitor {

// (time, value)
using TimedValue = std::pair<int64_t, double>;

// REQUIRES: `points` in time order, and `column` never smaller for a later
// time. Of each run of points in one column keeps the first, the lowest, the
// highest and the last, in their order: at most four a column, the line
// still enters and leaves it where it did, and a spike still shows.
std::vector<TimedValue> KeepColumnExtremes(std::span<const TimedValue> points,
                                           const std::function<int64_t(int64_t time)>& column);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_OUTPUT_COLUMN_EXTREMES_H_
