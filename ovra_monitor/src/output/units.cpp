/*
 * Formats byte counts and times for display, with a plain number as the fallback where the usual
 * form is impossible.
 */
#include "output/units.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <ctime>

namespace ovra::monitor {

std::string FormatBytes(double bytes) {
  static constexpr std::array<const char*, 7> kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (!std::isfinite(bytes)) return fmt::format("{} B", bytes);
  size_t unit = 0;
  double value = bytes;
  // Stops at the last unit, so larger values stay in EiB. 1536 is divided once and reads "1.5
  // KiB"; fabs lets negative values scale alike.
  while (std::fabs(value) >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  return unit == 0 ? fmt::format("{:.0f} B", value) : fmt::format("{:.1f} {}", value, kUnits[unit]);
}

std::string FormatLocalTime(int64_t seconds, const char* format) {
  const auto time = static_cast<time_t>(seconds);
  std::tm local{};
  // Fails when the year does not fit in tm; the raw seconds are shown then.
  if (localtime_r(&time, &local) == nullptr) return std::to_string(seconds);
  char text[64];
  // The formats are this program's own literals, and strftime takes no
  // arguments that a format could mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const size_t length = strftime(text, sizeof(text), format, &local);
#pragma GCC diagnostic pop
  return std::string(text, length);
}

}  // namespace ovra::monitor
