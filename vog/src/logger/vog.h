// The logging facade. Every operation is static and reaches the process-wide
// engine, which the first call creates.
#ifndef VOG_LOGGER_VOG_H_
#define VOG_LOGGER_VOG_H_

#include <string>

#include "logger/utils.h"

namespace vog {

class Vogger {
 public:
  // The current threshold: records below it are not written.
  static VogLevel GetLevel() noexcept;
  // Sets the threshold. When the environment variable VOG_DEFAULT_LEVEL holds
  // a base-10 number (leading blanks and a sign allowed, anything after the
  // digits ignored), that number wins over `level`; a value without a number,
  // or one beyond a 32-bit int, leaves `level` in force.
  static void SetLevel(VogLevel level) noexcept;
  // While set, the worker writes nothing to the console.
  static void SetQuiet(bool quiet) noexcept;
  // Console lines written from now on go to descriptor `fd` (standard output
  // until set); a negative `fd` discards them. The descriptor stays the
  // caller's: the logger never closes it.
  static void SetConsoleFd(int fd) noexcept;
  // Formats the message printf-style (at most 1023 bytes are kept) and queues
  // the record. Never waits for output; may throw std::bad_alloc or
  // std::system_error when the engine cannot be created.
  static void Log(VogLevel level, const std::string& tag, const std::string& file, int line,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));
  // Reconnects the system log with the facility of `type` and queues the
  // switch that turns system-log output on. Always returns true.
  static bool EnableSyslog(SyslogType type) noexcept;
  // Queues the switch that turns system-log output off, then disconnects.
  static void DisableSyslog() noexcept;
  // Blocks until every record that the calling thread logged before the call
  // has been written (console and system log).
  static void Flush();
};

}  // namespace vog

#endif  // VOG_LOGGER_VOG_H_
