/*
 * Builds a CLI11 validator that reads an option's text as a signed 64-bit decimal and returns a
 * complaint, or an empty string to accept it. The range wording is made once and captured by
 * value, since the validator outlives the call.
 */
#include "cli/number_option.h"

#include <charconv>
#include <string>

namespace ovra::monitor {

CLI::Validator WholeNumber(int64_t min, int64_t max) {
  const std::string range = max == std::numeric_limits<int64_t>::max()
                                ? "less than " + std::to_string(min)
                                : "not from " + std::to_string(min) + " to " + std::to_string(max);
  return CLI::Validator(
      [min, max, range](const std::string& text) -> std::string {
        int64_t value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        const bool digits = !text.empty() && stop == end;
        // from_chars moves past the digits even when the number overflows, so such a number goes
        // on to the range check, while "12x" stops at the x and ends here.
        if (!digits || (error != std::errc() && error != std::errc::result_out_of_range)) {
          return "'" + text + "' is not a number";
        }
        if (error != std::errc() || value < min || value > max) {
          return "'" + text + "' is " + range;
        }
        return "";
      },
      // As the help shows the range, CLI11's own form.
      max == std::numeric_limits<int64_t>::max()
          ? "INT >= " + std::to_string(min)
          : "INT in [" + std::to_string(min) + " - " + std::to_string(max) + "]",
      "");
}

}  // namespace ovra::monitor
