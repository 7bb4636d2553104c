// Where the pictures' value axes start and end and what their labels say,
// and what a plot of an empty or long window shows.
#include "output/value_axis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "output/svg_plot.h"

namespace ovra::monitor {
namespace {

// Counts overlapping matches too, since the search resumes one character after each match began:
// "aa" occurs twice in "aaa".
size_t Count(const std::string& in, const std::string& text) {
  size_t count = 0;
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
  return count;
}

constexpr double kMiB = 1024.0 * 1024;
constexpr double kGiB = 1024 * kMiB;

TEST(ValueAxis, RangesAndLabelsFollowTheScale) {
  struct Case {
    const char* what;
    double min, max, total;
    AxisScale scale;
    AxisUnit unit;
    // Compared only in the kTotal rows, where the ends must be exact. In the kData rows the
    // expected labels pin the range instead.
    double low, high;
    std::vector<std::string> labels;
  };
  // With kData the range widens to round steps: 0.5 to 0.56 GiB is 512 to 573.44 MiB, which
  // becomes 500 to 580 in steps of 20. With kTotal the axis runs from 0 in four equal parts: 23.5
  // / 4 = 5.875, labelled 5.9. When the total is 0, the maximum takes its place, so 10 gives steps
  // of 2.5.
  const Case cases[] = {
      {"memory moving a little, far below its total", 0.5 * kGiB, 0.56 * kGiB, 23.5 * kGiB,
       AxisScale::kData, AxisUnit::kBytes, 500 * kMiB, 580 * kMiB,
       {"500 MiB", "520 MiB", "540 MiB", "560 MiB", "580 MiB"}},
      {"the same on the total's axis", 0.5 * kGiB, 0.56 * kGiB, 23.5 * kGiB, AxisScale::kTotal,
       AxisUnit::kBytes, 0, 23.5 * kGiB,
       {"0.0 GiB", "5.9 GiB", "11.8 GiB", "17.6 GiB", "23.5 GiB"}},
      {"a flat line gets a band around it", 2 * kGiB, 2 * kGiB, 8 * kGiB, AxisScale::kData,
       AxisUnit::kBytes, 1.95 * kGiB, 2.05 * kGiB, {"1.95 GiB", "2.00 GiB", "2.05 GiB"}},
      {"idle CPU", 0, 0, 100, AxisScale::kData, AxisUnit::kPercent, 0, 1,
       {"0.0 %", "0.5 %", "1.0 %"}},
      {"busy CPU", 37, 98, 100, AxisScale::kData, AxisUnit::kPercent, 20, 100,
       {"20 %", "40 %", "60 %", "80 %", "100 %"}},
      {"CPU on the whole axis", 37, 98, 100, AxisScale::kTotal, AxisUnit::kPercent, 0, 100,
       {"0 %", "25 %", "50 %", "75 %", "100 %"}},
      {"a total of nothing", 5, 10, 0, AxisScale::kTotal, AxisUnit::kBytes, 0, 10,
       {"0.0 B", "2.5 B", "5.0 B", "7.5 B", "10.0 B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ValueAxis axis = MakeValueAxis(c.min, c.max, c.total, c.scale, c.unit);
    EXPECT_LE(axis.low, c.min);
    EXPECT_GE(axis.high, c.max);
    // A share is the fraction of the way from low to high: 37 on an axis of 20 to 100 lies at 17 /
    // 80 = 0.2125.
    EXPECT_NEAR(axis.Share(c.min), (c.min - axis.low) / (axis.high - axis.low), 1e-9);
    std::vector<std::string> labels;
    // Going through the ticks checks their spacing and the number of decimals together: steps of
    // 0.05 GiB need two, steps of 20 MiB none.
    for (const double tick : axis.Ticks()) labels.push_back(axis.Label(tick));
    EXPECT_EQ(labels, c.labels);
    if (c.scale == AxisScale::kTotal) {
      EXPECT_EQ(axis.low, c.low);
      EXPECT_EQ(axis.high, c.high);
    }
  }
}

TEST(ValueAxis, ShareStaysOnTheAxis) {
  const ValueAxis axis = MakeValueAxis(10, 20, 100, AxisScale::kData, AxisUnit::kPercent);
  // Values beyond either end are held at that end, and NaN, which has no order, is placed at the
  // low one.
  EXPECT_EQ(axis.Share(-1e300), 0);
  EXPECT_EQ(axis.Share(1e300), 1);
  EXPECT_EQ(axis.Share(std::numeric_limits<double>::quiet_NaN()), 0);
  // Values whose difference overflows still make a finite axis of a few
  // ticks, on which every value has its place.
  constexpr double kMax = std::numeric_limits<double>::max();
  for (const AxisUnit unit : {AxisUnit::kPercent, AxisUnit::kBytes}) {
    const ValueAxis wide = MakeValueAxis(-kMax, kMax, 0, AxisScale::kData, unit);
    // Bounds the tick count even at magnitudes where a small step would be lost in rounding.
    EXPECT_LE(wide.Ticks().size(), 10u);
    for (const double value : {-kMax, 0.0, kMax}) {
      const double share = wide.Share(value);
      // Both comparisons are false for NaN, so this rejects it as well as shares out of range.
      EXPECT_TRUE(share >= 0 && share <= 1) << value;
    }
  }
  EXPECT_EQ(ParseAxisScale("total"), AxisScale::kTotal);
  EXPECT_EQ(ParseAxisScale("auto"), std::nullopt);
}

TEST(SvgPlot, EmptyWindowSaysNoSamplesInEachPanel) {
  DeviceWindow window;
  window.device = "127.0.0.2";
  window.from = 1'700'000'000;
  window.to = window.from + 600;
  const std::vector<DeviceWindow> windows = {window};
  EXPECT_FALSE(HasSamples(windows));
  const std::string svg = RenderSvgPlot(windows, AxisScale::kData);
  // One note for each of the three panels: CPU, memory and disk.
  EXPECT_EQ(Count(svg, ">no samples<"), 3u) << svg;
  EXPECT_EQ(Count(svg, "class=\"value\""), 0u) << "no value axis without values";
}

TEST(SvgPlot, LongWindowDatesItsTimeAxisAndLinesDifferInPattern) {
  DeviceWindow a;
  a.device = "10.0.0.1";
  a.from = 1'700'000'000;
  a.to = a.from + 2 * 86400;
  // Only memory gets samples, each a time, the bytes used and the total. CPU and disk stay empty,
  // which accounts for the two notes expected at the end.
  a.memory = {{a.from + 10, kGiB, 23.5 * kGiB}, {a.from + 20, kGiB, 23.5 * kGiB}};
  // The copy has the same values, so the two lines coincide and the dash pattern has to tell them
  // apart.
  DeviceWindow b = a;
  b.device = "10.0.0.2";
  const std::vector<DeviceWindow> windows = {a, b};
  EXPECT_TRUE(HasSamples(windows));
  const std::string svg = RenderSvgPlot(windows, AxisScale::kData);
  EXPECT_THAT(svg, testing::HasSubstr("Memory used, of 23.5 GiB"));
  // Dates as MM-DD before the hour.
  EXPECT_THAT(svg, testing::ContainsRegex("class=\"time\">[0-9][0-9]-[0-9][0-9] [0-9][0-9]:"));
  // The first device's line is solid; the second's alternates 7 units drawn with 3 left blank.
  EXPECT_THAT(svg, testing::HasSubstr("stroke-dasharray=\"none\" class=\"line\""));
  EXPECT_THAT(svg, testing::HasSubstr("stroke-dasharray=\"7 3\" class=\"line\""));
  EXPECT_EQ(Count(svg, ">no samples<"), 2u) << "CPU and disk";
}

}  // namespace
}  // namespace ovra::monitor
