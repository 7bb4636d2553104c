// Text cut to a width, for lines that must stay inside a terminal or a
// picture. Widths count characters (UTF-8 sequences), one column each; the
// cut is marked with an ellipsis, which takes one.
#ifndef OVRA_MONITOR_SRC_OUTPUT_FIT_TEXT_H_
#define OVRA_MONITOR_SRC_OUTPUT_FIT_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace ovra::monitor {

inline constexpr char kEllipsis[] = "\xe2\x80\xa6";  // U+2026

// Where the character of `text` that starts at byte `at` ends.
// REQUIRES: `at` < text.size().
size_t CharacterEnd(std::string_view text, size_t at);

// The characters of `text`. REQUIRES: `text` is valid UTF-8 without escapes.
size_t CharacterCount(std::string_view text);

// `text` when it fits `width`, else its start and an ellipsis, `width` in
// all ("" for 0). REQUIRES: as CharacterCount.
std::string FitEnd(std::string_view text, size_t width);

// A device's label "host[:port]" in `width`: the host shortened in its
// middle, so that both ends of it and the whole port stay ("10.0…0.7:50504",
// "north-ra…3.example:6001"); cut at the end only when not even the port and
// three characters of the host fit. REQUIRES: as CharacterCount.
std::string FitAddress(std::string_view label, size_t width);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_OUTPUT_FIT_TEXT_H_
