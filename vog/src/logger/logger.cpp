#include "logger/logger.h"

#include <fmt/chrono.h>
#include <fmt/compile.h>
#include <fmt/format.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

namespace vog {
namespace {

using std::chrono::milliseconds;

// Records the worker takes from the queue at once.
constexpr size_t kBatchSize = 256;
// The queue's initial pool, in records (its default capacity).
constexpr size_t kInitialPool = 32 * LargeTraits::BLOCK_SIZE;
// An idle worker first naps, polling the queue, so that a steady stream of
// records never pays for a wake-up; after this many empty naps it sleeps
// until a producer wakes it.
constexpr int kNapsBeforeSleep = 50;
constexpr auto kNap = milliseconds(1);
// A sleeping worker looks at the queue at least this often all the same.
constexpr auto kBackstop = milliseconds(50);

// Facilities by SyslogType value.
constexpr std::array<int, 8> kFacilities = {LOG_LOCAL4, LOG_LOCAL3, LOG_LOCAL0, LOG_LOCAL1,
                                            LOG_LOCAL2, LOG_LOCAL5, LOG_LOCAL6, LOG_LOCAL7};

// Orders the calling thread's earlier stores before its later loads: a
// producer's record before its look at the worker's flags, the worker's
// "sleeping" before its look at the queue, so that neither misses the other.
void FullBarrier() { std::atomic_thread_fence(std::memory_order_seq_cst); }

// Writes all of `data` to `fd`, resuming after signals and partial writes. A
// line that cannot be written (no descriptor, a closed pipe, a full disk) is
// dropped: the logger has nowhere to report it.
void WriteAll(int fd, const char* data, size_t size) {
  if (fd < 0) return;
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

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
    localtime_r(&time, &local);
    const auto end = fmt::format_to_n(cache.text, sizeof(cache.text), "{:%Y-%m-%d %H:%M:%S}", local);
    cache.size = std::min(end.size, sizeof(cache.text));
    cache.second = seconds;
  }
  return std::string_view(cache.text, cache.size);
}

}  // namespace

LogEvent::LogEvent(std::string_view message, std::string_view file, int32_t line, VogLevel level,
                   std::string_view tag, int32_t kind, int64_t time_ns)
    : line(line),
      level(level),
      kind(kind),
      time_ns(time_ns),
      message_size_(static_cast<uint32_t>(message.size())),
      file_size_(static_cast<uint32_t>(file.size())),
      tag_size_(static_cast<uint32_t>(tag.size())) {
  const size_t size = message.size() + file.size() + tag.size();
  char* text = inline_text_;
  if (size > kInlineText) {
    heap_text_ = std::make_unique_for_overwrite<char[]>(size);
    text = heap_text_.get();
  }
  for (const std::string_view part : {message, file, tag}) {
    if (part.empty()) continue;  // an empty view may hold no pointer at all
    std::memcpy(text, part.data(), part.size());
    text += part.size();
  }
}

// Stops the engine among the exit handlers; registered right after creation.
class Logger::Teardown {
 public:
  explicit Teardown(Logger& logger) : logger_(logger) {}
  Teardown(const Teardown&) = delete;
  Teardown& operator=(const Teardown&) = delete;
  ~Teardown() { logger_.Shutdown(); }

 private:
  Logger& logger_;
};

Logger& Logger::instance() {
  // Built in place and never destroyed (see the class comment). A failed
  // construction leaves nothing behind and the next call tries again.
  alignas(Logger) static unsigned char storage[sizeof(Logger)];
  static Logger* const engine = ::new (static_cast<void*>(storage)) Logger();
  static const Teardown teardown(*engine);
  return *engine;
}

Logger::Logger() {
  SysLogEnable(SYSLOG_LOCAL7);
  worker_ = std::thread(&Logger::Worker, this);
}

void Logger::Log(VogLevel level, const std::string& tag, const std::string& file, int line,
                 std::string_view message) {
  Enqueue(LogEvent(message, file, line, level, tag, LogEvent::kOrdinary, NowNs()));
}

LogEvent Logger::SwitchRecord(std::string_view message, int line, int32_t kind) {
  return LogEvent(message, __FILE__, line, DEBUG, "vog.syslog", kind, NowNs());
}

bool Logger::SysLogEnable(SyslogType type) {
  closelog();
  if (static_cast<uint32_t>(type) < kFacilities.size()) {
    openlog(nullptr, LOG_PID, kFacilities[type]);
  }
  Enqueue(SwitchRecord("enabled", __LINE__, LogEvent::kSyslogOn));
  return true;
}

void Logger::SysLogDisable() {
  Enqueue(SwitchRecord("disabled", __LINE__, LogEvent::kSyslogOff));
  closelog();
}

void Logger::Enqueue(LogEvent&& event) {
  if (stop_.load(std::memory_order_acquire)) {
    // The worker is gone: write on the calling thread.
    Handle(event, /*drain=*/true);
    return;
  }
  if (!queue_.enqueue(std::move(event))) throw std::bad_alloc();
  // Pairs with the fences of WaitForWork and Shutdown: either this thread
  // sees the worker asleep (or the engine stopping), or they see the record.
  FullBarrier();
  if (stop_.load(std::memory_order_relaxed)) {
    // The teardown may have drained before the record arrived.
    ResetLogBuffer();
    return;
  }
  if (sleeping_.load(std::memory_order_relaxed) && sleeping_.exchange(false)) {
    wake_.notify_one();
  }
}

void Logger::Flush() {
  auto flushed = std::make_shared<std::promise<void>>();
  std::future<void> done = flushed->get_future();
  LogEvent marker({}, {}, 0, DEBUG, {}, LogEvent::kFlushMarker, 0);
  marker.flushed = std::move(flushed);
  Enqueue(std::move(marker));
  while (done.wait_for(milliseconds(10)) != std::future_status::ready) {
    // Once the worker has ended, nobody else may come for the marker.
    if (stop_.load()) ResetLogBuffer();
  }
}

bool Logger::IsLogBufferEmpty() const { return queue_.size_approx() == 0; }

void Logger::ResetLogBuffer() {
  std::vector<LogEvent> batch(kBatchSize);
  while (!IsLogBufferEmpty()) {
    const size_t count = queue_.try_dequeue_bulk(batch.begin(), batch.size());
    for (size_t i = 0; i < count; ++i) Handle(batch[i], /*drain=*/true);
  }
  wake_.notify_all();
}

void Logger::Handle(LogEvent& event, bool drain) {
  switch (event.kind) {
    case LogEvent::kFlushMarker:
      event.flushed->set_value();
      return;
    case LogEvent::kWarmUp:
      return;
    case LogEvent::kSyslogOn:
    case LogEvent::kSyslogOff:
      // The drain writes switch records like ordinary ones.
      if (drain) break;
      syslog_on_.store(event.kind == LogEvent::kSyslogOn);
      return;
    default:
      break;
  }
  if (event.level < level_.load()) return;
  if (drain || !quiet_.load()) LogToStdout(event);
  if (drain || syslog_on_.load()) LogToSyslog(event);
}

// The queue's initial pool is allocated but not yet touched, and on some
// systems the first write to a page costs tens of microseconds. Filling the
// pool once from the worker moves that cost off the callers' path; the
// records it queues are dropped when taken.
void Logger::WarmUpQueue() {
  for (size_t i = 0; i < kInitialPool; ++i) {
    LogEvent filler;
    filler.kind = LogEvent::kWarmUp;
    if (!queue_.enqueue(std::move(filler))) return;
  }
}

void Logger::Worker() {
  WarmUpQueue();
  moodycamel::ConsumerToken token(queue_);
  std::vector<LogEvent> batch(kBatchSize);
  int idle_rounds = 0;
  while (!stop_.load()) {
    const size_t count =
        held_.load(std::memory_order_relaxed) ? 0 : queue_.try_dequeue_bulk(token, batch.begin(), batch.size());
    if (count == 0) {
      WaitForWork(idle_rounds);
      continue;
    }
    idle_rounds = 0;
    for (size_t i = 0; i < count; ++i) Handle(batch[i], /*drain=*/false);
  }
}

void Logger::WaitForWork(int& idle_rounds) {
  if (held_.load() || idle_rounds < kNapsBeforeSleep) {
    idle_rounds = std::min(idle_rounds + 1, kNapsBeforeSleep);
    std::this_thread::sleep_for(kNap);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  sleeping_.store(true);
  FullBarrier();
  if (!stop_.load() && IsLogBufferEmpty()) {
    // A producer clears `sleeping_` before it notifies. Producers never take
    // the mutex, so a notification can still slip in just before the wait
    // begins; the backstop bounds what that costs.
    wake_.wait_for(lock, kBackstop, [this] { return !sleeping_.load() || stop_.load(); });
  }
  sleeping_.store(false);
}

void Logger::HoldWorker(bool hold) { held_.store(hold); }

void Logger::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  FullBarrier();
  ResetLogBuffer();
}

void Logger::LogToStdout(const LogEvent& event) {
  // The line "{} {:<5} {} {}: {}" with the time stamp, the level text and the
  // location (file:line in slate grey), put together piece by piece: this is
  // the worker's hot path. The level's field is five wide; coloured level
  // texts are always wider, so only a level without a name gets padding.
  constexpr std::string_view kLocationColor = "\x1b[38;2;112;128;144m";
  constexpr std::string_view kReset = "\x1b[0m";
  const int64_t seconds = event.time_ns / 1'000'000'000;
  const int millis = static_cast<int>((event.time_ns / 1'000'000) % 1000);
  const char ms_text[4] = {'.', static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                           static_cast<char>('0' + millis % 10)};
  const std::string_view level = LoggerTools::ColoredLevel(event.level);
  const std::string_view padding("     ", 5 - std::min<size_t>(level.size(), 5));
  const fmt::format_int line_number(event.line);
  const std::string_view pieces[] = {LocalSecond(seconds),
                                     std::string_view(ms_text, sizeof(ms_text)),
                                     " ",
                                     level,
                                     padding,
                                     " ",
                                     kLocationColor,
                                     event.file(),
                                     ":",
                                     std::string_view(line_number.data(), line_number.size()),
                                     kReset,
                                     " ",
                                     event.tag(),
                                     ": ",
                                     event.message(),
                                     "\n"};
  size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  // Ordinary lines fit on the stack; only very long texts take the heap.
  char stack_line[1536];
  std::string heap_line;
  char* const line = size <= sizeof(stack_line) ? stack_line : (heap_line.resize(size), heap_line.data());
  char* out = line;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;  // an empty view may hold no pointer at all
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
  WriteAll(console_fd_.load(std::memory_order_relaxed), line, size);
}

void Logger::LogToSyslog(const LogEvent& event) {
  fmt::memory_buffer text;
  fmt::format_to(fmt::appender(text), FMT_COMPILE("{}: {}"), event.tag(), event.message());
  text.push_back('\0');
  syslog(LoggerTools::SyslogPriority(event.level), "%s", text.data());
}

}  // namespace vog
