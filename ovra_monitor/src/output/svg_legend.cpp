#include "output/svg_legend.h"

#include <string_view>

#include "output/fit_text.h"

namespace ovra::monitor {
namespace {

// The space between one item and the next on a row.
constexpr double kItemGapPx = 20;

// The advance of one character, in em, at least what the wide sans-serif
// fonts give it: narrow punctuation and letters, capitals, the widest
// letters, and anything outside ASCII as wide as an em (ideographs).
double Advance(std::string_view character) {
  if (character.size() > 1) return 1.0;
  const char c = character[0];
  if (std::string_view("il.,:;|!'`()[]{}Ijtf/\\ ").find(c) != std::string_view::npos) {
    return 0.4;
  }
  if (std::string_view("mwMW@%&").find(c) != std::string_view::npos) return 1.0;
  if (c >= 'A' && c <= 'Z') return 0.8;
  return 0.64;  // digits, other letters and signs
}

// `text` cut so that it and an ellipsis stay within `width` pixels.
std::string FitPixels(const std::string& text, double width) {
  if (LegendTextWidth(text) <= width) return text;
  const double room = width - LegendTextWidth(kEllipsis);
  double used = 0;
  size_t end = 0;
  while (end < text.size()) {
    const size_t next = CharacterEnd(text, end);
    used += Advance(std::string_view(text).substr(end, next - end)) * kLegendFontPx;
    if (used > room) break;
    end = next;
  }
  return text.substr(0, end) + kEllipsis;
}

}  // namespace

double LegendTextWidth(std::string_view text) {
  double em = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t next = CharacterEnd(text, at);
    em += Advance(text.substr(at, next - at));
    at = next;
  }
  return em * kLegendFontPx;
}

Legend LayOutLegend(std::span<const std::string> labels, double left, double right, double top) {
  Legend legend{{}, top};
  double x = left;
  double y = top + kLegendRowPx / 2;
  for (const std::string& text : labels) {
    const std::string label = FitPixels(text, right - left - kLegendLabelOffsetPx);
    const double width = kLegendLabelOffsetPx + LegendTextWidth(label);
    if (x > left && x + width > right) {
      x = left;
      y += kLegendRowPx;
    }
    legend.items.push_back({x, y, label});
    x += width + kItemGapPx;
  }
  legend.bottom = labels.empty() ? top : y + kLegendRowPx / 2;
  return legend;
}

}  // namespace ovra::monitor
