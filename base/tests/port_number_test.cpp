/*
 * Runs ParsePort over one table of inputs: both ends of the range, overflow, stray characters and
 * a leading zero.
 */
#include "base/port_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace ovra {
namespace {

TEST(ParsePortTest, TakesDecimalDigitsWithinTheRange) {
  struct Case {
    std::string_view text;
    uint16_t min;
    uint16_t max;
    // nullopt marks text that must be refused.
    std::optional<uint16_t> port;
  };
  const Case cases[] = {
      {"1", 1, 65535, 1},
      {"65535", 1, 65535, 65535},
      {"0", 0, 65535, 0},
      {"0", 1, 65535, std::nullopt},
      {"65536", 1, 65535, std::nullopt},
      {"4294967297", 1, 65535, std::nullopt},  // wraps to 1 in 32 bits
      {"65535", 1, 65534, std::nullopt},       // the event port would not fit
      {"", 1, 65535, std::nullopt},
      {"+80", 1, 65535, std::nullopt},
      {"-1", 1, 65535, std::nullopt},
      {" 80", 1, 65535, std::nullopt},
      {"80 ", 1, 65535, std::nullopt},
      {"80x", 1, 65535, std::nullopt},
      {"0x50", 1, 65535, std::nullopt},
      {"080", 1, 65535, 80},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the quotes make empty text and
    // outer spaces visible in the failure message.
    EXPECT_EQ(ParsePort(c.text, c.min, c.max), c.port) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace ovra
