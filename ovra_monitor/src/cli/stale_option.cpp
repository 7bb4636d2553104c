#include "cli/stale_option.h"

#include "cli/time_window.h"

namespace ovra::monitor {

void StaleOption::AddTo(CLI::App& command) {
  command
      .add_option("--stale-after", text_,
                  "how long a reachable device may send no sample before it is stale: 30s, 2m "
                  "(default: three times the interval of its own samples, at least 10s)")
      ->check(DurationError);
}

std::optional<int64_t> StaleOption::Seconds() const {
  if (text_.empty()) return std::nullopt;
  return ParseDuration(text_);
}

}  // namespace ovra::monitor
