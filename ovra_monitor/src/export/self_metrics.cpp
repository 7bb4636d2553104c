/*
 * Renders the exporter's build and process families as Prometheus text, appended to one buffer.
 * RenderSelfMetrics writes the build line, then the families from /proc/self/stat, then those
 * about descriptors. The parsing helpers return nothing for text they cannot read, and the
 * appenders skip just the families that depend on it. No state is kept between calls, so each one
 * reads the sources anew.
 */
#include "export/self_metrics.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/small_file.h"
#include "base/untrusted_text.h"

namespace ovra::monitor {
namespace {

using Buffer = fmt::memory_buffer;

// /proc/self/stat and /proc/stat are far smaller; /proc/stat grows with the
// processors (a line each).
constexpr size_t kProcFileBytes = 1 << 20;

// The fields of /proc/self/stat after the command's name, which may hold
// spaces and parentheses: fields()[0] is the state, field 3 of proc(5).
std::optional<std::vector<std::string_view>> StatFields(std::string_view stat) {
  // The last parenthesis ends the name even when the name holds one: "7 (a) b) S 1" gives the
  // fields "S" and "1".
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  size_t at = name_end + 1;
  while (at < stat.size()) {
    while (at < stat.size() && stat[at] == ' ') ++at;
    // The last field has no space after it; min turns the npos of that search into the end of the
    // text.
    const size_t end = std::min(stat.find(' ', at), stat.size());
    if (end > at) fields.push_back(stat.substr(at, end - at));
    at = end;
  }
  return fields;
}

// The whole text must be decimal digits that fit: empty text, a sign, trailing characters or an
// overflow give nothing.
std::optional<uint64_t> Number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The field numbered `number` in proc(5) (utime is 14).
std::optional<uint64_t> StatField(const std::vector<std::string_view>& fields, size_t number) {
  // Field 14 is at index 11. A number below 3 would wrap to a huge index, which the bounds check
  // turns into nothing.
  const size_t index = number - 3;
  return index < fields.size() ? Number(fields[index]) : std::nullopt;
}

// The system's boot time, epoch seconds.
std::optional<uint64_t> BootTime() {
  const Result<std::string> stat = ReadSmallFile("/proc/stat", kProcFileBytes);
  if (!stat.ok()) return std::nullopt;
  constexpr std::string_view kKey = "\nbtime ";
  // The newline in the key ties the match to the start of a line.
  const size_t at = stat->find(kKey);
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + kKey.size();
  // Should no newline follow, npos minus from still exceeds what is left, and substr stops at the
  // end of the text.
  return Number(std::string_view(*stat).substr(from, stat->find('\n', from) - from));
}

// Writes one family with a single unlabelled sample; the type is the caller's, so counters go
// through here too.
void AppendGauge(Buffer& out, std::string_view name, std::string_view type,
                 std::string_view help, double value) {
  fmt::format_to(std::back_inserter(out), "# HELP {0} {1}\n# TYPE {0} {2}\n{0} {3}\n", name, help,
                 type, value);
}

void AppendStatFamilies(Buffer& out) {
  const Result<std::string> text = ReadSmallFile("/proc/self/stat", kProcFileBytes);
  if (!text.ok()) return;
  const auto fields = StatFields(*text);
  if (!fields) return;
  // sysconf gives -1 on failure, hence the checks for ticks above zero before each division.
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const auto user = StatField(*fields, 14), system = StatField(*fields, 15);
  // Both times are in clock ticks: 1500 user and 500 system at 100 ticks a second make 20 seconds.
  if (user && system && ticks > 0) {
    AppendGauge(out, "process_cpu_seconds_total", "counter",
                "Total user and system CPU time spent in seconds.",
                static_cast<double>(*user + *system) / ticks);
  }
  if (const auto virtual_bytes = StatField(*fields, 23)) {
    AppendGauge(out, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
                static_cast<double>(*virtual_bytes));
  }
  // This field counts pages, unlike the virtual size, which is in bytes already: 2500 pages of
  // 4096 bytes are 10240000.
  if (const auto pages = StatField(*fields, 24)) {
    AppendGauge(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
                static_cast<double>(*pages) * static_cast<double>(sysconf(_SC_PAGESIZE)));
  }
  const auto started = StatField(*fields, 22);
  const auto boot = BootTime();
  // The start is in ticks since boot: 5000 at 100 a second, with a boot time of 1700000000, gives
  // 1700000050.
  if (started && boot && ticks > 0) {
    AppendGauge(out, "process_start_time_seconds", "gauge",
                "Start time of the process since unix epoch in seconds.",
                static_cast<double>(*boot) + static_cast<double>(*started) / ticks);
  }
}

void AppendDescriptorFamilies(Buffer& out) {
  std::error_code error;
  size_t open = 0;
  // The error_code overloads report a failure instead of throwing. An error ends the loop, and the
  // check after it drops the partial count. The descriptor that lists the directory is itself
  // among those counted.
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++open;
  }
  if (!error) {
    AppendGauge(out, "process_open_fds", "gauge", "Number of open file descriptors.",
                static_cast<double>(open));
  }
  rlimit limit{};
  // An unlimited soft limit has no number to show, so the family is left out then.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    AppendGauge(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.",
                static_cast<double>(limit.rlim_cur));
  }
}

}  // namespace

std::string RenderSelfMetrics() {
  Buffer out;
  // Doubled braces come out as single ones around the labels; the plain pairs take the escaped
  // values.
  fmt::format_to(std::back_inserter(out),
                 "# HELP ovra_exporter_build_info The version and git revision of this "
                 "exporter's build.\n# TYPE ovra_exporter_build_info gauge\n"
                 "ovra_exporter_build_info{{version=\"{}\",revision=\"{}\"}} 1\n",
                 EscapeLabelValue(OVRA_VERSION), EscapeLabelValue(OVRA_REVISION));
  AppendStatFamilies(out);
  AppendDescriptorFamilies(out);
  return fmt::to_string(out);
}

}  // namespace ovra::monitor
