// The console line of a record, coloured or plain.
#ifndef VOG_LOGGER_CONSOLE_LINE_H_
#define VOG_LOGGER_CONSOLE_LINE_H_

#include <fmt/format.h>

#include <cstdint>
#include <mutex>
#include <string_view>

#include "logger/log_event.h"

namespace vog {

// Appends "{} {:<5} {} {}: {}" and a newline: the local time stamp with
// milliseconds of `time_ns` (real time, nanoseconds since the epoch), the
// level text, file:line, the tag and `message`, the record's message text.
void AppendConsoleLine(const LogEvent& event, int64_t time_ns, std::string_view message, fmt::memory_buffer& out);

// Held around every conversion to local time made here, and the formatting
// of its text. The C library's conversion takes a lock of its own, and the
// formatting library sets up static state at its first use; a fork() in the
// middle of either would leave the child waiting for good. The fork handlers
// hold this mutex across the fork instead. Never held across output.
std::mutex& LocalTimeMutex();

// Lines appended from now on carry colour, or not. Until called: colour
// unless NO_COLOR is set and not empty when the first line is made.
void SetConsoleColor(bool on) noexcept;

}  // namespace vog

#endif  // VOG_LOGGER_CONSOLE_LINE_H_
