#include "base/untrusted_text.h"

#include <fmt/format.h>

#include <cstdint>

namespace ovra {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The sequence at the start of `text`: how many of its bytes are well
// formed, and whether they make a whole character. A broken sequence ends at
// its first bad byte, so that each maximal broken part becomes one U+FFFD, as
// the Unicode standard recommends.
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

// The C1 controls U+0080..U+009F, encoded as C2 80..C2 9F.
bool IsC1(std::string_view text, size_t at) {
  return at + 1 < text.size() && static_cast<uint8_t>(text[at]) == 0xC2 &&
         static_cast<uint8_t>(text[at + 1]) <= 0x9F;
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

std::string EscapeControls(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      escaped += fmt::format("\\x{:02x}", c);
    } else if (c == '\\') {
      escaped += "\\\\";
    } else if (IsC1(text, i)) {
      escaped += fmt::format("\\u{:04x}", static_cast<uint8_t>(text[++i]));
    } else {
      escaped += text[i];
    }
  }
  return escaped;
}

std::string CsvField(std::string_view text) {
  bool quote = false;
  for (const char c : text) {
    if (c == ',' || c == '"' || static_cast<uint8_t>(c) < 0x20 || c == 0x7F) quote = true;
  }
  if (!quote) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

std::string MarkupText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      case '\t': case '\n': case '\r': escaped += c; break;
      default:
        if (static_cast<uint8_t>(c) < 0x20) {
          escaped += kReplacement;
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

std::string EscapeLabelValue(std::string_view value) {
  const std::string valid = ValidUtf8(value);
  std::string escaped;
  escaped.reserve(valid.size());
  for (const char c : valid) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '"': escaped += "\\\""; break;
      case '\n': escaped += "\\n"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace ovra
