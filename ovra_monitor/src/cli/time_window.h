// The window of time a command looks at: the last DURATION, or --from/--to.
#ifndef OVRA_MONITOR_SRC_CLI_TIME_WINDOW_H_
#define OVRA_MONITOR_SRC_CLI_TIME_WINDOW_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace ovra::monitor {

// The longest window a command asks for: ten years is plenty, and keeps
// every sum of times far from overflow.
inline constexpr int64_t kMaxWindowSeconds = int64_t{10} * 366 * 86400;

// "90s", "10m", "1h", "2d" or a plain number of seconds, at most
// kMaxWindowSeconds; nullopt for anything else, zero included.
std::optional<int64_t> ParseDuration(std::string_view text);

// Why `text` is no duration, for an option's check: "'x' is not a duration
// such as 90s, 10m or 1h", "'4000d' is longer than ten years"; empty when it
// is one.
std::string DurationError(const std::string& text);

// Seconds since the epoch, or ISO 8601 "YYYY-MM-DDTHH:MM[:SS]" (a blank for
// the T too) in local time, or in UTC with "Z" or an offset "+HH:MM",
// "+HHMM", "+HH". nullopt for anything else.
std::optional<int64_t> ParseTimePoint(std::string_view text);

class TimeWindowOptions {
 public:
  // Adds --last, --from and --to to `command`; `default_last` is --last's
  // default.
  void AddTo(CLI::App& command, std::string default_last);
  // [from, to] in seconds since the epoch, `now` being the current time.
  // Throws CLI::ValidationError naming the option at fault when the window
  // starts after it ends, is longer than kMaxWindowSeconds or starts before
  // the epoch (a device's times are unsigned seconds since the epoch).
  std::pair<int64_t, int64_t> Resolve(int64_t now) const;

 private:
  std::string last_;
  std::string from_;
  std::string to_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CLI_TIME_WINDOW_H_
