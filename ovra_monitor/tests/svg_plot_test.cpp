// The plot's structure for a table of inputs: what is drawn for each device
// and panel, the legend, and a document that stays well formed whatever
// bytes a device sent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "base/untrusted_text.h"
#include "output/svg_plot.h"

namespace ovra::monitor {
namespace {

constexpr int64_t kT = 1'700'000'000;
constexpr double kGiB = 1024.0 * 1024 * 1024;

size_t Count(const std::string& in, const std::string& text) {
  size_t count = 0;
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
  return count;
}

// What any plot must be: one document, valid UTF-8, no control character
// XML refuses, every '&' a reference and no '<' that starts no element of
// ours.
void ExpectWellFormed(const std::string& svg) {
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_EQ(Count(svg, "<svg "), 1u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_EQ(ValidUtf8(svg), svg);
  for (const char c : svg) {
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r')
        << static_cast<int>(c);
  }
  const std::regex stray_ampersand("&(?!amp;|lt;|gt;|quot;|#39;)");
  EXPECT_FALSE(std::regex_search(svg, stray_ampersand));
  const std::regex unknown_tag("<(?!\\?xml|svg|/svg|style|/style|rect|text|/text|line|polyline|circle)");
  EXPECT_FALSE(std::regex_search(svg, unknown_tag));
}

DeviceWindow Window(std::string device) {
  DeviceWindow window;
  window.device = std::move(device);
  window.from = kT;
  window.to = kT + 60;
  return window;
}

struct PlotCase {
  std::string name;
  std::vector<DeviceWindow> windows;
  size_t lines;          // polylines over all panels
  size_t single_points;  // samples that make no line, marked by a circle
  size_t empty_panels;
  std::vector<std::string> legend;  // the legend's texts, escaped
};

std::vector<PlotCase> Cases() {
  DeviceWindow every_kind = Window("127.0.0.2:50504");
  every_kind.cpu = {{kT, 10, 4}, {kT + 1, 20, 4}};
  every_kind.memory = {{kT, kGiB, 4 * kGiB}, {kT + 1, 2 * kGiB, 4 * kGiB}};
  every_kind.disk = {{kT, kGiB, 100 * kGiB}, {kT + 1, kGiB, 100 * kGiB}};

  DeviceWindow memory_only = Window("a");
  memory_only.memory = {{kT, kGiB, 4 * kGiB}, {kT + 5, kGiB, 4 * kGiB}};
  DeviceWindow one_number_left = Window("b");  // the other is no number
  one_number_left.memory = {{kT, std::numeric_limits<double>::quiet_NaN(), 4 * kGiB},
                            {kT + 5, kGiB, 4 * kGiB}};
  one_number_left.outcome = QueryOutcome::kMalformed;
  one_number_left.error = "malformed answer (10 of 20 bytes kept)";

  DeviceWindow hostile = Window("<script>&'\"\x01\xff");
  hostile.outcome = QueryOutcome::kRefused;
  hostile.error = "x</text><a href=\"y\">";

  return {
      {"one device, every kind", {every_kind}, 3, 0, 0, {"127.0.0.2:50504"}},
      {"two devices with memory only, one sample of one a number",
       {memory_only, one_number_left},
       2,
       1,
       2,
       {"a", "b (malformed answer (10 of 20 bytes kept))"}},
      {"a hostile name and error, no samples",
       {hostile},
       0,
       0,
       3,
       {"&lt;script&gt;&amp;&#39;&quot;\xef\xbf\xbd\xef\xbf\xbd (x&lt;/text&gt;&lt;a href=&quot;y&quot;&gt;)"}},
  };
}

TEST(SvgPlotTable, DrawsWhatEachDeviceSentAndStaysWellFormed) {
  for (const PlotCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string svg = RenderSvgPlot(c.windows, AxisScale::kData);
    ExpectWellFormed(svg);
    EXPECT_EQ(Count(svg, "<polyline "), c.lines) << svg;
    EXPECT_EQ(Count(svg, "<circle "), c.single_points) << svg;
    EXPECT_EQ(Count(svg, ">no samples<"), c.empty_panels) << svg;
    for (const std::string& text : c.legend) {
      EXPECT_EQ(Count(svg, "y=\"42\">" + text + "</text>"), 1u) << text << "\n" << svg;
    }
  }
}

}  // namespace
}  // namespace ovra::monitor
