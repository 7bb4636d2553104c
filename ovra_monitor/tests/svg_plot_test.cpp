// The plot's structure for a table of inputs: what is drawn for each device
// and panel, the legend, and a document that stays well formed whatever
// bytes a device sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/untrusted_text.h"
#include "output/svg_legend.h"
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

// One legend item as drawn: its swatch's style, where its label starts and
// the label's text, still escaped.
struct LegendEntry {
  std::string style;  // stroke and dash pattern
  double x;
  double y;
  std::string text;
};

std::vector<LegendEntry> LegendOf(const std::string& svg) {
  static const std::regex kItem(
      R"re(<line x1="[0-9.]+" y1="[0-9.]+" x2="[0-9.]+" y2="[0-9.]+" (stroke="[^"]+" stroke-dasharray="[^"]+") stroke-width="3"/><text x="([0-9.]+)" y="([0-9.]+)">([^<]*)</text>)re");
  std::vector<LegendEntry> entries;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kItem); it != std::sregex_iterator();
       ++it) {
    entries.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3]), (*it)[4]});
  }
  return entries;
}

// The text an escaped label shows.
std::string Unescaped(std::string text) {
  for (const auto& [entity, character] :
       std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, entity.size(), character);
    }
  }
  return text;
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
    std::vector<std::string> legend;
    for (const LegendEntry& entry : LegendOf(svg)) legend.push_back(entry.text);
    EXPECT_EQ(legend, c.legend) << svg;
  }
}

// A fleet's legend in rows inside the picture, whatever its size and names:
// every label whole or cut with an ellipsis before the edge, every device's
// line its own, a down device with its reason, and the panels below it all.
TEST(SvgPlotLegend, WrapsIntoRowsInsideTheWidthWithALineOfItsOwnPerDevice) {
  const std::string long_name = "rack-" + std::string(200, 'W') + ".example:50504";
  struct Case {
    const char* name;
    size_t devices;
    size_t rows;  // at least
  };
  const Case cases[] = {{"one device", 1, 1}, {"six devices", 6, 1}, {"twenty devices", 20, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DeviceWindow> windows;
    for (size_t i = 0; i < c.devices; ++i) {
      DeviceWindow window = Window(i == 2 ? long_name : "10.0.0." + std::to_string(i) + ":50504");
      window.cpu = {{kT, 10.0 + static_cast<double>(i), 4}, {kT + 1, 20, 4}};
      if (i % 5 == 4) {
        window.outcome = QueryOutcome::kUnreachable;
        window.error = "no answer within the time-out (ERR_NET_TIMEOUT)";
      }
      windows.push_back(std::move(window));
    }
    const std::string svg = RenderSvgPlot(windows, AxisScale::kData);
    ExpectWellFormed(svg);
    const std::vector<LegendEntry> legend = LegendOf(svg);
    ASSERT_EQ(legend.size(), c.devices) << svg;
    std::set<std::string> styles;
    std::set<double> rows;
    for (size_t i = 0; i < legend.size(); ++i) {
      SCOPED_TRACE(legend[i].text);
      const std::string text = Unescaped(legend[i].text);
      EXPECT_LE(legend[i].x + LegendTextWidth(text), 960 - 20);
      if (i == 2) {
        EXPECT_THAT(text, testing::EndsWith("WW\xe2\x80\xa6"));
      }
      if (i % 5 == 4) {
        EXPECT_THAT(text, testing::EndsWith(" (no answer within the time-out (ERR_NET_TIMEOUT))"));
      }
      styles.insert(legend[i].style);
      rows.insert(legend[i].y);
    }
    EXPECT_EQ(styles.size(), c.devices) << "each device a colour and pattern of its own";
    EXPECT_GE(rows.size(), c.rows);
    // The picture grows: the first panel's title lies below the last row.
    std::smatch first_title;
    ASSERT_TRUE(std::regex_search(svg, first_title, std::regex(R"re(<text x="90" y="([0-9.]+)" class="title">CPU)re")));
    EXPECT_GT(std::stod(first_title[1]), *rows.rbegin() + 10);
    std::smatch height;
    ASSERT_TRUE(std::regex_search(svg, height, std::regex(R"re(height="([0-9.]+)" viewBox)re")));
    EXPECT_GT(std::stod(height[1]), std::stod(first_title[1]) + 3 * 170);
  }
}

}  // namespace
}  // namespace ovra::monitor
