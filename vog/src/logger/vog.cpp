#include "logger/vog.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "logger/format_cache.h"
#include "logger/logger.h"

namespace vog {
namespace {

// Reads a base-10 int the way strtol does: leading white space and one sign
// accepted, anything after the digits ignored. No digits, or a value beyond
// int32_t, gives nothing.
std::optional<int32_t> ParseLevel(const char* text) {
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  const char* end = text + std::strlen(text);
  // Unsigned, so that a second sign is refused as strtol refuses it.
  uint64_t magnitude = 0;
  const auto [stop, error] = std::from_chars(text, end, magnitude);
  if (error != std::errc() || stop == text) return std::nullopt;
  const int64_t limit = negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX};
  if (magnitude > static_cast<uint64_t>(limit)) return std::nullopt;
  const int64_t value = static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(negative ? -value : value);
}

// Queues the record with its arguments captured when the format allows and
// they fit in the record beside the tag and the file; otherwise formats the
// message here, as the writer would have. `saved_errno` is the caller's
// errno, for %m.
__attribute__((format(printf, 5, 0))) void LogFormatted(VogLevel level, std::string_view tag,
                                                        std::string_view file, int line,
                                                        const char* format, int saved_errno,
                                                        va_list args) {
  Logger& logger = Logger::instance();
  logger.PrepareRecord();
  // A null format is the C library's to refuse (an empty message).
  const PrintfFormat* parsed = format != nullptr ? FormatCache::Find(format) : nullptr;
  if (parsed != nullptr) {
    const size_t used = std::min(tag.size() + file.size(), LogEvent::kInlineText);
    char captured[LogEvent::kInlineText];
    va_list copy;
    va_copy(copy, args);
    const std::optional<size_t> size = parsed->Capture(copy, saved_errno, captured, sizeof(captured) - used);
    va_end(copy);
    if (size.has_value()) {
      logger.LogCaptured(level, tag, file, line, *parsed, std::string_view(captured, *size));
      return;
    }
  }
  MessageBuffer message;
  errno = saved_errno;
  const int written = std::vsnprintf(message.data(), message.size(), format, args);
  // An encoding error leaves the buffer undefined: log an empty message.
  const size_t size = written < 0 ? 0 : std::min(static_cast<size_t>(written), kMaxMessage);
  logger.Log(level, tag, file, line, std::string_view(message.data(), size));
}

}  // namespace

VogLevel Vogger::GetLevel() noexcept { return Logger::instance().level(); }

void Vogger::SetLevel(VogLevel level) noexcept {
  Logger& logger = Logger::instance();
  const char* value = std::getenv("VOG_DEFAULT_LEVEL");
  const std::optional<int32_t> parsed = value != nullptr ? ParseLevel(value) : std::nullopt;
  logger.set_level(parsed.value_or(level));
}

void Vogger::SetQuiet(bool quiet) noexcept { Logger::instance().set_quiet(quiet); }

void Vogger::SetConsoleFd(int fd) noexcept { Logger::set_console_fd(fd); }

void Vogger::SetConsoleColor(bool on) noexcept { Logger::set_console_color(on); }

void Vogger::SetQueueLimit(std::size_t limit) noexcept { Logger::instance().set_queue_limit(limit); }

void Vogger::SetOverflowPolicy(OverflowPolicy overflow) noexcept {
  Logger::instance().set_overflow_policy(overflow);
}

void Vogger::Log(VogLevel level, const std::string& tag, const std::string& file, int line,
                 const char* format, ...) {
  const int saved_errno = errno;
  va_list args;
  va_start(args, format);
  LogFormatted(level, tag, file, line, format, saved_errno, args);
  va_end(args);
}

void Vogger::Log(VogLevel level, const char* tag, const char* file, int line, const char* format, ...) {
  const int saved_errno = errno;
  va_list args;
  va_start(args, format);
  LogFormatted(level, tag != nullptr ? tag : "", file != nullptr ? file : "", line, format, saved_errno, args);
  va_end(args);
}

bool Vogger::EnableSyslog(SyslogType type) noexcept { return Logger::instance().SysLogEnable(type); }

void Vogger::DisableSyslog() noexcept { Logger::instance().SysLogDisable(); }

void Vogger::Flush() { Logger::instance().Flush(); }

}  // namespace vog
