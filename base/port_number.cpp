/*
 * Parses the text with one std::from_chars call, then makes every refusal in a single condition.
 */
#include "base/port_number.h"

#include <charconv>

namespace ovra {

std::optional<uint16_t> ParsePort(std::string_view text, uint16_t min, uint16_t max) {
  // Wider than the result: 65536 parses whole and is then refused by the comparison with max.
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [parsed_end, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || parsed_end != end || value < min || value > max) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace ovra
