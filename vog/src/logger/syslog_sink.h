// The process's connection to the system log. The C library keeps one
// connection and one lock for the whole process; every call the logger makes
// into it goes through here, under a lock of the logger's own, so that a
// fork() never leaves the child's copy of the C library's lock held.
#ifndef VOG_LOGGER_SYSLOG_SINK_H_
#define VOG_LOGGER_SYSLOG_SINK_H_

#include "logger/utils.h"

namespace vog {

class SyslogSink {
 public:
  SyslogSink() = delete;

  // Closes the connection and, for a `type` of 0..7, opens it again with that
  // facility, no identity string and LOG_PID.
  static void Open(SyslogType type) noexcept;
  static void Close() noexcept;
  // Sends the NUL-terminated `text` with `priority` (a level's priority, no
  // facility bits, so that the connection's facility applies).
  static void Write(int priority, const char* text) noexcept;

  // Fork handlers. The lock is taken before the fork when it comes free
  // within 100 ms; a child forked while another thread stayed inside the
  // system log longer (its daemon stalled) writes no system-log records at
  // all, rather than hang on the C library's lock.
  static void BeforeFork() noexcept;
  static void AfterForkInParent() noexcept;
  static void AfterForkInChild() noexcept;
};

}  // namespace vog

#endif  // VOG_LOGGER_SYSLOG_SINK_H_
