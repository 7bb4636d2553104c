/*
 * Turns the texts of --last, --from and --to into one pair of epoch seconds. The parsers return
 * nullopt for text they refuse; AddTo hangs them on the options as checks, so a bad text ends the
 * parse with a message. Resolve runs after that, parses the stored texts again and relies on their
 * having passed. What a single option cannot show, such as a start after the end, is tested there.
 */
#include "cli/time_window.h"

#include <charconv>
#include <ctime>
#include <regex>

#include "base/saturating_time.h"

namespace ovra::monitor {
namespace {

// The number must fill the whole text. from_chars takes a leading '-' but neither '+' nor blanks,
// so callers that want no negative value test for it themselves.
std::optional<int64_t> ParseNumber(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Seconds east of UTC of an ISO 8601 zone: "Z", "+HH", "+HHMM" or "+HH:MM".
std::optional<int64_t> ZoneOffset(const std::string& zone) {
  if (zone == "Z" || zone == "z") return 0;
  static const std::regex kOffset(R"(([+-])(\d{2}):?(\d{2})?)");
  std::smatch match;
  if (!std::regex_match(zone, match, kOffset)) return std::nullopt;
  // "+05:30" gives 5 * 3600 + 30 * 60 = 19800, and "-05:30" the same below zero.
  const int64_t hours = std::stoll(match[2]);
  const int64_t minutes = match[3].matched ? std::stoll(match[3]) : 0;
  if (hours > 23 || minutes > 59) return std::nullopt;
  const int64_t offset = hours * 3600 + minutes * 60;
  return match[1] == "-" ? -offset : offset;
}

std::string Validate(const std::string& text, bool (*valid)(std::string_view),
                     const char* expected) {
  return valid(text) ? std::string() : "'" + text + "' is not " + expected;
}

// The seconds of a duration, nullopt for no duration and kTooLong for one
// longer than kMaxWindowSeconds (too long for int64_t included).
constexpr int64_t kTooLong = -1;

// An accepted duration is at least 1, so kTooLong (-1) cannot be mistaken for one. Keeping the two
// failures apart lets DurationError word them differently, while ParseDuration folds both into
// nullopt.
std::optional<int64_t> DurationSeconds(std::string_view text) {
  static constexpr std::pair<char, int64_t> kUnits[] = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
  int64_t unit = 1;  // a plain number counts seconds
  for (const auto& [suffix, seconds] : kUnits) {
    if (!text.empty() && text.back() == suffix) {
      unit = seconds;
      text.remove_suffix(1);
      break;
    }
  }
  // Refuses "-5", which ParseNumber would take, and a bare "m". With nothing but digits left,
  // ParseNumber can fail below through overflow alone.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const auto value = ParseNumber(text);
  // Dividing the limit rather than multiplying the value avoids overflow: for days the limit is
  // 3660, so "4000d" stops here and "2d" goes on to 172800.
  if (!value || *value > kMaxWindowSeconds / unit) return kTooLong;  // digits past int64_t too
  if (*value == 0) return std::nullopt;
  return *value * unit;
}

}  // namespace

std::optional<int64_t> ParseDuration(std::string_view text) {
  const auto seconds = DurationSeconds(text);
  if (!seconds || *seconds == kTooLong) return std::nullopt;
  return seconds;
}

std::string DurationError(const std::string& text) {
  const auto seconds = DurationSeconds(text);
  if (!seconds) return "'" + text + "' is not a duration such as 90s, 10m or 1h";
  if (*seconds == kTooLong) return "'" + text + "' is longer than ten years";
  return "";
}

std::optional<int64_t> ParseTimePoint(std::string_view text) {
  // A text that is a whole number is settled here: "2026" means 2026 seconds after the epoch, not
  // a year, and "-5" is refused.
  if (const auto epoch = ParseNumber(text)) return *epoch >= 0 ? epoch : std::nullopt;
  static const std::regex kIso(
      R"((\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?(Z|z|[+-][0-9:]+)?)");
  const std::string owned(text);
  std::smatch match;
  if (!std::regex_match(owned, match, kIso)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = std::stoi(match[1]) - 1900;
  tm.tm_mon = std::stoi(match[2]) - 1;
  tm.tm_mday = std::stoi(match[3]);
  tm.tm_hour = std::stoi(match[4]);
  tm.tm_min = std::stoi(match[5]);
  tm.tm_sec = match[6].matched ? std::stoi(match[6]) : 0;
  if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60) {
    return std::nullopt;
  }
  // timegm and mktime rewrite their argument, so the date as typed is kept for the comparison at
  // the end.
  const std::tm asked = tm;
  int64_t seconds = 0;
  if (match[7].matched) {
    const auto offset = ZoneOffset(match[7]);
    if (!offset) return std::nullopt;
    // Local time east of UTC is ahead of it: 09:30+02:00 is 07:30 UTC, hence 7200 seconds less.
    seconds = static_cast<int64_t>(timegm(&tm)) - *offset;
  } else {
    // -1 leaves it to mktime to find out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    seconds = static_cast<int64_t>(mktime(&tm));
  }
  // A day the month does not have (31 April) comes back normalised.
  if (tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon) return std::nullopt;
  return seconds;
}

void TimeWindowOptions::AddTo(CLI::App& command, std::string default_last) {
  // Must come before add_option, because capture_default_str records the text last_ holds at that
  // moment for the help. The check runs on typed values, not on this default, so default_last has
  // to be a valid duration.
  last_ = std::move(default_last);
  auto* last = command.add_option("--last", last_, "how far back: 90s, 10m, 1h, 2d")
                   ->capture_default_str()
                   ->check(DurationError);
  const auto time_point = [](const std::string& text) {
    return Validate(text, [](std::string_view t) { return ParseTimePoint(t).has_value(); },
                    "epoch seconds or an ISO 8601 time such as 2026-12-16T09:30:00[Z]");
  };
  auto* from = command.add_option("--from", from_, "start: epoch seconds or ISO 8601 (local, or UTC with Z/offset)")
                   ->check(time_point);
  auto* to = command.add_option("--to", to_, "end: epoch seconds or ISO 8601 (default: now)")
                 ->check(time_point);
  last->excludes(from);
  last->excludes(to);
}

std::pair<int64_t, int64_t> TimeWindowOptions::Resolve(int64_t now) const {
  const int64_t to = to_.empty() ? now : *ParseTimePoint(to_);
  // With --to alone, the default length reaches back from it: --to 10000 and a default of "10m"
  // give 9400 to 10000.
  const int64_t from =
      from_.empty() ? SaturatingSub(to, *ParseDuration(last_)) : *ParseTimePoint(from_);
  // The option that set the window's start.
  const char* start = !from_.empty() ? "--from" : !to_.empty() ? "--to" : "--last";
  if (from < 0) {
    throw CLI::ValidationError(start, "the window starts before 1970-01-01 00:00:00 UTC");
  }
  if (from > to) throw CLI::ValidationError("--from", "the window starts after it ends");
  // Both ends are known to be in order and not negative by now, so the subtraction cannot
  // overflow.
  if (to - from > kMaxWindowSeconds) {
    throw CLI::ValidationError("--from", "the window is longer than ten years");
  }
  return {from, to};
}

}  // namespace ovra::monitor
