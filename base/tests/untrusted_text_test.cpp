// A device's bytes made safe for a terminal, JSON, CSV and markup.
#include "base/untrusted_text.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// Each broken part costs one U+FFFD, and reading resumes right after it. In E0 80 AF the lead E0
// needs a second byte of at least A0, so E0 is replaced alone; 80 and AF then cannot start a
// sequence, which makes three.
TEST(UntrustedText, ValidUtf8ReplacesWhatIsNotWellFormed) {
  const std::string kFffd = "\xEF\xBF\xBD";
  // Some literals are split in two because a hex escape takes in every hex digit that follows: the
  // "c" of "ck" would otherwise join \xA4.
  const struct {
    std::string in, out;
  } cases[] = {
      {"rack-a", "rack-a"},
      {"r\xC3\xA4" "ck \xE2\x82\xAC \xF0\x9F\x98\x80", "r\xC3\xA4" "ck \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is UTF-8 (escaped for terminals)
      {"\xFF", kFffd},
      {"a\xC3", "a" + kFffd},                             // cut short
      {"\xC0\xAF", kFffd + kFffd},                        // overlong '/'
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd},            // overlong
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},            // a surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\x80x", kFffd + "x"},                             // a lone continuation
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
}

// Runs the same input through all three functions, as each place has its own dangers: an escape
// byte is spelled out for a terminal, kept but quoted in CSV, and replaced in markup. The inputs
// are valid UTF-8 already, which the three functions require.
TEST(UntrustedText, EscapesForEachPlace) {
  const struct {
    std::string in, terminal, csv, markup;
  } cases[] = {
      {"rack-a", "rack-a", "rack-a", "rack-a"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H", "\"\x1b[2J\x1b[H\"", "\xEF\xBF\xBD[2J\xEF\xBF\xBD[H"},
      {"a\nb\r", "a\\x0ab\\x0d", "\"a\nb\r\"", "a\nb\r"},
      {"\x7f", "\\x7f", "\"\x7f\"", "\x7f"},
      {"\xC2\x9B" "1m", "\\u009b1m", "\xC2\x9B" "1m", "\xC2\x9B" "1m"},  // C1 CSI
      {"a\\x1b", "a\\\\x1b", "a\\x1b", "a\\x1b"},
      {"x,\"y\"", "x,\"y\"", "\"x,\"\"y\"\"\"", "x,&quot;y&quot;"},
      {"<b>&'", "<b>&'", "<b>&'", "&lt;b&gt;&amp;&#39;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControls(c.in), c.terminal) << c.in;
    EXPECT_EQ(CsvField(c.in), c.csv) << c.in;
    EXPECT_EQ(MarkupText(c.in), c.markup) << c.in;
  }
}

}  // namespace
}  // namespace ovra
