/*
 * Keeps --stale-after as text: DurationError checks it while the command line is parsed, and
 * Seconds turns it into a number with ParseDuration when a command asks.
 */
#include "cli/stale_option.h"

#include "cli/time_window.h"

namespace ovra::monitor {

void StaleOption::AddTo(CLI::App& command) {
  command
      .add_option("--stale-after", text_,
                  "DURATION (30s, 2m, ...) without a new sample after which a device that "
                  "answers is stale (default: three times the interval its own samples show, "
                  "at least 10 s)")
      ->check(DurationError);
}

std::optional<int64_t> StaleOption::Seconds() const {
  if (text_.empty()) return std::nullopt;
  return ParseDuration(text_);
}

}  // namespace ovra::monitor
