#include "monitor/proc_parse.h"

#include <array>
#include <charconv>
#include <limits>
#include <vector>

namespace ovra_device {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr uint64_t kBytesPerKib = 1024;

// Splits text into lines without the trailing newline.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Empty lines inside the text are kept, but a final newline adds none: "a\n\nb\n" gives "a", ""
  // and "b". The views point into the caller's text, which must outlive them.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Splits a line into blank-separated words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (true) {
    const size_t begin = line.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) break;
    line.remove_prefix(begin);
    const size_t end = line.find_first_of(kBlanks);
    words.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end);
  }
  return words;
}

// A whole word of decimal digits; nullopt for anything else, including a
// number that does not fit in 64 bits.
std::optional<uint64_t> ParseCount(std::string_view word) {
  uint64_t value = 0;
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value);
  // from_chars() stops at the first character that is not a digit, so the comparison with end is
  // what rejects "12kB"; a sign or a leading blank fails with an error code.
  if (word.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The value of one "Key:   123 kB" line of /proc/meminfo, in bytes.
ovra::Result<uint64_t> ParseKibLine(std::string_view rest, std::string_view key) {
  const std::vector<std::string_view> words = Words(rest);
  const std::optional<uint64_t> kib =
      words.size() == 2 && words[1] == "kB" ? ParseCount(words[0]) : std::nullopt;
  if (!kib) {
    return ovra::Error{std::string(key) + " in /proc/meminfo is not a number of kB: \"" +
                       std::string(rest) + "\""};
  }
  if (*kib > std::numeric_limits<uint64_t>::max() / kBytesPerKib) {
    return ovra::Error{std::string(key) + " in /proc/meminfo is too large"};
  }
  return *kib * kBytesPerKib;
}

}  // namespace

uint64_t CpuTimes::Total() const {
  return user + nice + system + idle + iowait + irq + softirq + steal;
}

uint64_t CpuTimes::Idle() const { return idle + iowait; }

ovra::Result<CpuTimes> ParseProcStat(std::string_view text) {
  for (std::string_view line : Lines(text)) {
    // Only the aggregate line; the per-CPU and long interrupt lines are skipped
    // before they are split.
    if (!line.starts_with("cpu") || line.find_first_not_of(kBlanks, 3) == 3) continue;
    const std::vector<std::string_view> words = Words(line);

    // user, nice, system and idle exist on every kernel; the later columns
    // are optional and guest/guest_nice (already inside user) are ignored.
    constexpr size_t kRequired = 4;
    constexpr size_t kUsed = 8;
    if (words.size() < 1 + kRequired) {
      return ovra::Error{"the cpu line of /proc/stat has fewer than 4 counters: \"" +
                         std::string(line) + "\""};
    }
    std::array<uint64_t, kUsed> counters{};
    for (size_t i = 0; i < kUsed && i + 1 < words.size(); ++i) {
      const std::optional<uint64_t> value = ParseCount(words[i + 1]);
      if (!value) {
        return ovra::Error{"the cpu line of /proc/stat has a bad counter \"" +
                           std::string(words[i + 1]) + "\""};
      }
      counters[i] = *value;
    }
    return CpuTimes{counters[0], counters[1], counters[2], counters[3],
                    counters[4], counters[5], counters[6], counters[7]};
  }
  return ovra::Error{"/proc/stat has no cpu line"};
}

ovra::Result<MemInfo> ParseMeminfo(std::string_view text) {
  std::optional<uint64_t> total;
  std::optional<uint64_t> available;
  for (std::string_view line : Lines(text)) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    std::optional<uint64_t>* slot = key == "MemTotal"       ? &total
                                    : key == "MemAvailable" ? &available
                                                            : nullptr;
    if (slot == nullptr) continue;
    const ovra::Result<uint64_t> bytes = ParseKibLine(line.substr(colon + 1), key);
    if (!bytes.ok()) return ovra::Error{bytes.error()};
    *slot = *bytes;
  }
  if (!total || !available) {
    return ovra::Error{std::string("/proc/meminfo has no ") +
                       (total ? "MemAvailable" : "MemTotal")};
  }
  if (*available > *total) {
    return ovra::Error{"/proc/meminfo says MemAvailable exceeds MemTotal"};
  }
  return MemInfo{*total, *available};
}

std::optional<double> CpuPercent(const CpuTimes& before, const CpuTimes& after) {
  // Idle ticks are part of the total, so the busy share is the remainder. With 2000 busy and 8000
  // idle ticks before and 2040 and 8060 after, 40 of 100 ticks were busy, which gives 40 percent.
  // The differences are taken only after the check for backward counts, since unsigned subtraction
  // would wrap.
  const uint64_t idle_before = before.Idle();
  const uint64_t idle_after = after.Idle();
  const uint64_t busy_before = before.Total() - idle_before;
  const uint64_t busy_after = after.Total() - idle_after;
  if (idle_after < idle_before || busy_after < busy_before) return std::nullopt;

  const uint64_t busy = busy_after - busy_before;
  const uint64_t total = busy + (idle_after - idle_before);
  if (total == 0) return std::nullopt;
  return 100.0 * static_cast<double>(busy) / static_cast<double>(total);
}

}  // namespace ovra_device
