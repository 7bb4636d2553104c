// The plot's legend laid out in rows inside the picture's width: each item
// a swatch of the device's line and its label, the label cut with an
// ellipsis where a row could not hold it whole.
#ifndef OVRA_MONITOR_SRC_OUTPUT_SVG_LEGEND_H_
#define OVRA_MONITOR_SRC_OUTPUT_SVG_LEGEND_H_

#include <span>
#include <string>
#include <vector>

namespace ovra::monitor {

// The legend's text size, in pixels.
inline constexpr double kLegendFontPx = 12;
inline constexpr double kLegendRowPx = 18;
// The swatch and the gap before the label.
inline constexpr double kLegendSwatchPx = 30;
inline constexpr double kLegendLabelOffsetPx = 35;

// An upper bound of the width of `text` in a sans-serif font of
// kLegendFontPx: the common fonts' advances per kind of character, rounded
// up, so that a label estimated to fit does fit. REQUIRES: `text` is valid
// UTF-8.
double LegendTextWidth(std::string_view text);

struct LegendItem {
  double x;           // the swatch's left end
  double y;           // the row's middle
  std::string label;  // as given, or cut to fit, still unescaped
};

struct Legend {
  std::vector<LegendItem> items;  // one per label, in order
  double bottom;                  // below the last row
};

// Rows from `top` down, each from `left` to at most `right`; an item goes to
// the next row when it does not fit on the current one. REQUIRES: `labels`
// are valid UTF-8 and `right - left` leaves room for a swatch and an
// ellipsis.
Legend LayOutLegend(std::span<const std::string> labels, double left, double right, double top);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_OUTPUT_SVG_LEGEND_H_
