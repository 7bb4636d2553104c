/*
 * Checks that thinning a series by column keeps the first, last, lowest and highest point of each
 * column, in order of time. Small cases spell out the points kept; a day of generated values is
 * then compared with its thinned form column by column.
 */
#include "output/column_extremes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace ovra::monitor {
namespace {

TEST(KeepColumnExtremes, KeepsEachColumnsEndsLowestAndHighest) {
  struct Case {
    std::string name;
    std::vector<TimedValue> points;
    int64_t seconds_per_column;
    std::vector<TimedValue> kept;
  };
  // In the spike case times 0 to 6 all divide by 10 to column 0, so its two ends, the 99 and the 0
  // stay.
  const std::vector<Case> cases = {
      {"one point a column stays", {{0, 1}, {1, 5}, {2, 3}}, 1, {{0, 1}, {1, 5}, {2, 3}}},
      {"a spike and a dip inside a column",
       {{0, 5}, {1, 5}, {2, 99}, {3, 5}, {4, 0}, {5, 5}, {6, 5}},
       10,
       {{0, 5}, {2, 99}, {4, 0}, {6, 5}}},
      {"the first is the lowest, the last the highest", {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 10,
       {{0, 1}, {3, 4}}},
      {"columns apart", {{0, 1}, {1, 9}, {2, 4}, {10, 7}, {11, 7}}, 10,
       {{0, 1}, {1, 9}, {2, 4}, {10, 7}, {11, 7}}},
      {"nothing", {}, 1, {}},
  };
  for (const Case& test : cases) {
    const auto kept = KeepColumnExtremes(
        test.points, [&](int64_t time) { return time / test.seconds_per_column; });
    EXPECT_EQ(kept, test.kept) << test.name;
  }
}

// Each column's lowest and highest value, for `columns` columns.
std::vector<std::pair<double, double>> Extremes(const std::vector<TimedValue>& points,
                                                int64_t columns,
                                                int64_t (*column)(int64_t time)) {
  // The bounds start inverted, so that a column's first value replaces both; a column that lost
  // all its points would keep them and fail the comparison.
  std::vector<std::pair<double, double>> extremes(columns, {1e300, -1e300});
  for (const auto& [time, value] : points) {
    auto& [low, high] = extremes[column(time)];
    low = std::min(low, value);
    high = std::max(high, value);
  }
  return extremes;
}

// A day of seconds in 850 columns: at most four points a column, and every
// column's extremes among them.
TEST(KeepColumnExtremes, ADayOfSecondsFitsItsColumns) {
  std::vector<TimedValue> points;
  for (int64_t time = 0; time < 86400; ++time) {
    // The values jump about within 0 to 999, starting 0, 919, 838, so extremes fall inside columns
    // too.
    points.emplace_back(time, static_cast<double>((time * 7919) % 1000));
  }
  // About 101 seconds share a column; the last second, 86399, lands in column 849, the last valid
  // index.
  int64_t (*column)(int64_t) = [](int64_t time) { return time * 850 / 86400; };
  const auto kept = KeepColumnExtremes(points, column);
  EXPECT_LE(kept.size(), 4u * 850);
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
  EXPECT_EQ(Extremes(kept, 850, column), Extremes(points, 850, column));
}

}  // namespace
}  // namespace ovra::monitor
