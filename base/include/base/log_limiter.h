// Log lines that peers cause, at a bounded rate. Every peer is untrusted: one
// that sends malformed requests as fast as it can must not flood the log (or,
// when the output is not read, the logger's memory). At most a few lines a
// second go out; the others are counted, and the count goes out in one line
// once their second is over.

#ifndef BASE_LOG_LIMITER_H_
#define BASE_LOG_LIMITER_H_

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "logger/utils.h"

namespace ovra {

class LogLimiter {
 public:
  static constexpr int kDefaultLinesPerSecond = 5;

  // `what` names the lines in the count of those left out ("lines",
  // "failed requests"), so that each reason limited apart says its own.
  explicit LogLimiter(std::string tag, std::string what = "lines",
                      int lines_per_second = kDefaultLinesPerSecond);
  LogLimiter(const LogLimiter&) = delete;
  LogLimiter& operator=(const LogLimiter&) = delete;

  // Formats printf-style and logs, unless this second's lines are used up.
  // Thread-safe.
  void Log(vog::VogLevel level, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  // Writes the count of suppressed lines once their second is over. Logging
  // does so too; call it now and then for the count of a flood that ended.
  void Flush();

 private:
  using Clock = std::chrono::steady_clock;

  // With mu_ held: reports the suppressed lines of a window that is over and
  // starts a new one.
  void RollWindowLocked(Clock::time_point now);

  const std::string tag_;
  const std::string what_;
  const int lines_per_second_;
  std::mutex mu_;
  Clock::time_point window_start_;
  int written_ = 0;
  uint64_t suppressed_ = 0;
};

}  // namespace ovra

#endif  // BASE_LOG_LIMITER_H_
