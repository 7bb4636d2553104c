// Levels, system-log facilities and the tables that name and colour them.
#ifndef VOG_LOGGER_UTILS_H_
#define VOG_LOGGER_UTILS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vog {

enum VogLevel : int32_t { TRACE = 0, DEBUG = 1, INFO = 2, WARN = 3, ERROR = 4, FATAL = 5 };

// Selects the facility of the system-log connection. Values outside 0..7 open
// no connection (the C library then connects by itself on the next write).
enum SyslogType : int32_t {
  SYSLOG_LOCAL4 = 0,
  SYSLOG_LOCAL3 = 1,
  SYSLOG_LOCAL0 = 2,
  SYSLOG_LOCAL1 = 3,
  SYSLOG_LOCAL2 = 4,
  SYSLOG_LOCAL5 = 5,
  SYSLOG_LOCAL6 = 6,
  SYSLOG_LOCAL7 = 7,
};

// Stateless level tables. Every table is a constant without a destructor, so
// it stays usable from exit handlers and static destructors that run late.
class LoggerTools {
 public:
  static constexpr std::array<std::string_view, 6> kLevelStrings = {
      "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};

  // System-log priorities by level: LOG_DEBUG, LOG_DEBUG, LOG_INFO,
  // LOG_WARNING, LOG_ERR, LOG_CRIT.
  static constexpr std::array<int32_t, 6> kLevelSyslogs = {7, 7, 6, 4, 3, 2};

  // The level's name; `level` must be 0..5.
  static std::string LevelString(VogLevel level);

  // The level's name in its 24-bit foreground colour followed by a reset, or
  // an empty string for a level outside 0..5.
  static std::string LevelStringWithColor(VogLevel level);

  // The level's name, or an empty text for a level outside 0..5.
  static std::string_view PlainLevel(VogLevel level) noexcept;

  // As LevelStringWithColor, without an allocation.
  static std::string_view ColoredLevel(VogLevel level) noexcept;

  // The priority for `level`. Levels below TRACE get TRACE's priority and
  // levels above FATAL get FATAL's, so a stray value is neither dropped nor
  // read past the table.
  static int32_t SyslogPriority(VogLevel level) noexcept;
};

}  // namespace vog

#endif  // VOG_LOGGER_UTILS_H_
