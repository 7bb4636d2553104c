#include "core/valid_utf8.h"

#include <cstdint>

namespace ovra::monitor {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The sequence at the start of `text`: how many of its bytes are well
// formed, and whether they make a whole character.
struct Sequence {
  size_t length;
  bool whole;
};

// The ranges of the second byte are those of the Unicode standard's table
// of well-formed sequences, which rule out overlong forms, surrogates and
// code points past U+10FFFF.
Sequence ReadSequence(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {1, true};
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= text.size() || byte(i) < low || byte(i) > high) return {i, false};
    low = 0x80;
    high = 0xBF;
  }
  return {length, true};
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  while (!text.empty()) {
    const Sequence sequence = ReadSequence(text);
    if (sequence.whole) {
      valid.append(text.substr(0, sequence.length));
    } else {
      valid += kReplacement;
    }
    text.remove_prefix(sequence.length);
  }
  return valid;
}

}  // namespace ovra::monitor
