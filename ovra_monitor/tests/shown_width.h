// How wide a line of a terminal view shows, for tests that check it fits.
#ifndef OVRA_MONITOR_TESTS_SHOWN_WIDTH_H_
#define OVRA_MONITOR_TESTS_SHOWN_WIDTH_H_

#include <cctype>
#include <cstddef>
#include <string>

namespace ovra::monitor {

// The characters a terminal shows for `line`: escape sequences and carriage
// returns take none, a UTF-8 sequence one.
inline size_t ShownWidth(const std::string& line) {
  size_t shown = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      ++i;  // past the '[' or the next character
      while (i < line.size() && line[i] != '\x1b' &&
             !std::isalpha(static_cast<unsigned char>(line[i]))) {
        ++i;
      }
      continue;
    }
    if (line[i] != '\r' && (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++shown;
  }
  return shown;
}

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_TESTS_SHOWN_WIDTH_H_
