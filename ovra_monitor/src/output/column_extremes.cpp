/*
 * Walks the points once, one run of equal column at a time, and copies the few that shape each
 * run.
 */
#include "output/column_extremes.h"

#include <algorithm>
#include <array>

namespace ovra::monitor {

std::vector<TimedValue> KeepColumnExtremes(std::span<const TimedValue> points,
                                           const std::function<int64_t(int64_t time)>& column) {
  std::vector<TimedValue> kept;
  size_t first = 0;
  while (first < points.size()) {
    const int64_t here = column(points[first].first);
    size_t end = first + 1;
    size_t low = first;
    size_t high = first;
    for (; end < points.size() && column(points[end].first) == here; ++end) {
      // Strict comparisons keep the earliest of equal values.
      if (points[end].second < points[low].second) low = end;
      if (points[end].second > points[high].second) high = end;
    }
    // Sorting the indices restores time order, and unique drops repeats: values 5, 1, 9 from index
    // 0 pick {0, 1, 2, 2} and keep three points.
    std::array<size_t, 4> picks = {first, low, high, end - 1};
    std::sort(picks.begin(), picks.end());
    const auto last = std::unique(picks.begin(), picks.end());
    for (auto pick = picks.begin(); pick != last; ++pick) kept.push_back(points[*pick]);
    first = end;
  }
  return kept;
}

}  // namespace ovra::monitor
