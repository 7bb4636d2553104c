#include "logger/console_line.h"

#include <fmt/chrono.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace vog {
namespace {

// Relaxed: the flag orders nothing; a line made after the change returned
// sees it through the writers' mutex or the thread's own order.
std::atomic<bool>& ConsoleColor() {
  static std::atomic<bool> on{[] {
    const char* no_color = std::getenv("NO_COLOR");
    return no_color == nullptr || *no_color == '\0';
  }()};
  return on;
}

// Built before any code runs (constinit), and usable during exit.
constinit std::mutex g_local_time_mutex;

}  // namespace

std::mutex& LocalTimeMutex() { return g_local_time_mutex; }

namespace {

// "YYYY-mm-dd HH:MM:SS" in local time. Each writing thread keeps the text of
// the last second it formatted; the cache has no destructor, so late writers
// during exit may still use it.
std::string_view LocalSecond(int64_t seconds) {
  struct Cache {
    int64_t second = -1;
    size_t size = 0;
    char text[32];
  };
  thread_local Cache cache;
  if (cache.second != seconds || cache.size == 0) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The formatting too is done under the lock that fork() waits for: its
    // first use sets up static state of the formatting library, and a
    // child forked meanwhile would wait for that set-up forever.
    std::lock_guard<std::mutex> lock(LocalTimeMutex());
    localtime_r(&time, &local);
    const auto end = fmt::format_to_n(cache.text, sizeof(cache.text), "{:%Y-%m-%d %H:%M:%S}", local);
    cache.size = std::min(end.size, sizeof(cache.text));
    cache.second = seconds;
  }
  return std::string_view(cache.text, cache.size);
}

}  // namespace

// Put together piece by piece: this is the writer's hot path. In colour the
// level text has its level's colour and the location is slate grey; coloured
// level texts are always wider than the field of five, so only a level
// without a name gets padding.
void AppendConsoleLine(const LogEvent& event, int64_t time_ns, std::string_view message, fmt::memory_buffer& out) {
  const bool color = ConsoleColor().load(std::memory_order_relaxed);
  const std::string_view location_color = color ? "\x1b[38;2;112;128;144m" : "";
  const std::string_view reset = color ? "\x1b[0m" : "";
  const int64_t seconds = time_ns / 1'000'000'000;
  const int millis = static_cast<int>((time_ns / 1'000'000) % 1000);
  const char ms_text[4] = {'.', static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                           static_cast<char>('0' + millis % 10)};
  const std::string_view level = color ? LoggerTools::ColoredLevel(event.level) : LoggerTools::PlainLevel(event.level);
  const std::string_view padding("     ", 5 - std::min<size_t>(level.size(), 5));
  const fmt::format_int line_number(event.line);
  const std::string_view pieces[] = {LocalSecond(seconds),
                                     std::string_view(ms_text, sizeof(ms_text)),
                                     " ",
                                     level,
                                     padding,
                                     " ",
                                     location_color,
                                     event.file(),
                                     ":",
                                     std::string_view(line_number.data(), line_number.size()),
                                     reset,
                                     " ",
                                     event.tag(),
                                     ": ",
                                     message,
                                     "\n"};
  size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  const size_t start = out.size();
  out.resize(start + size);
  char* next = out.data() + start;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;  // an empty view may hold no pointer at all
    std::memcpy(next, piece.data(), piece.size());
    next += piece.size();
  }
}

void SetConsoleColor(bool on) noexcept { ConsoleColor().store(on, std::memory_order_relaxed); }

}  // namespace vog
