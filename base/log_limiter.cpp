/*
 * Spreads log lines over windows of at least one second, with one mutex guarding the window's
 * start and both counters. Log first rolls a finished window over, then either takes one of its
 * places or only counts the line. No timer runs here, so the count of a finished flood waits for
 * the next Log or Flush.
 */
#include "base/log_limiter.h"

#include <cstdarg>
#include <cstdio>

#include "logger/vog.h"

namespace ovra {

LogLimiter::LogLimiter(std::string tag, std::string what, int lines_per_second)
    : tag_(std::move(tag)),
      what_(std::move(what)),
      lines_per_second_(lines_per_second),
      window_start_(Clock::now()) {}

void LogLimiter::Log(vog::VogLevel level, const char* file, int line, const char* format, ...) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    RollWindowLocked(Clock::now());
    if (written_ >= lines_per_second_) {
      ++suppressed_;
      return;
    }
    ++written_;
  }
  // Formatted after the lock is released, so a slow format holds up no other thread. Text beyond
  // 1023 bytes is cut.
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  // Passed through "%s", so a percent sign in the finished text is not read as a format again.
  vog::Vogger::Log(level, tag_, file, line, "%s", message);
}

void LogLimiter::Flush() {
  std::lock_guard<std::mutex> lock(mu_);
  RollWindowLocked(Clock::now());
}

void LogLimiter::RollWindowLocked(Clock::time_point now) {
  // With a limit of 5, 12 calls in one window write 5 and count 7; the first call a second or more
  // after the window's start reports the 7.
  if (now - window_start_ < std::chrono::seconds(1)) return;
  if (suppressed_ > 0) {
    // Logging only queues the record, so holding the lock here is cheap.
    VOG_WARN(tag_, "suppressed %llu more %s (at most %d a second are written)",
             static_cast<unsigned long long>(suppressed_), what_.c_str(), lines_per_second_);
  }
  window_start_ = now;
  written_ = 0;
  suppressed_ = 0;
}

}  // namespace ovra
