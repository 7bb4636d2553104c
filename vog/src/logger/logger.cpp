#include "logger/logger.h"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/compile.h>
#include <fmt/format.h>
#include <pthread.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace vog {
namespace {

using std::chrono::milliseconds;

// Records the worker takes from the queue at once.
constexpr size_t kBatchSize = 256;
// Records a caller that writes (Flush, FATAL, exit) takes at once.
constexpr size_t kCallerBatchSize = 32;
// The queue's initial pool, in records (its default capacity).
constexpr size_t kInitialPool = 32 * LargeTraits::BLOCK_SIZE;
// Queued records at most, unless VOG_QUEUE_LIMIT says otherwise: about 64 MiB.
constexpr uint32_t kDefaultQueueLimit = 262144;
// Console lines gather in one buffer per batch; it is written out at the end
// of the batch, or sooner when it holds this much.
constexpr size_t kConsoleBufferLimit = 64 * 1024;
// How often a held worker looks whether it is still held.
constexpr auto kHeldPoll = milliseconds(1);

// Facilities by SyslogType value.
constexpr std::array<int, 8> kFacilities = {LOG_LOCAL4, LOG_LOCAL3, LOG_LOCAL0, LOG_LOCAL1,
                                            LOG_LOCAL2, LOG_LOCAL5, LOG_LOCAL6, LOG_LOCAL7};

// The engine, for the fork handlers.
Logger* g_engine = nullptr;

// Whether descriptor 1 was open when the program started. When it was not,
// the next descriptor the process opens (the system log's socket, say) takes
// number 1, and console lines must not go there.
bool StandardOutputOpenAtStart() {
  static const bool open = fcntl(STDOUT_FILENO, F_GETFD) != -1;
  return open;
}
// Asked while the program's static objects are built, before main can open
// anything in descriptor 1's place.
[[maybe_unused]] const bool kStandardOutputProbe = StandardOutputOpenAtStart();

// The console descriptor as set; kStandardOutput until SetConsoleFd is called.
// Console writes and changes of the descriptor hold g_console_mutex, so that
// a caller may close the previous descriptor as soon as a change returns.
constexpr int kStandardOutput = INT_MIN;
std::mutex g_console_mutex;
int g_console_fd = kStandardOutput;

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

// Whether console lines carry colour: until SetConsoleColor is called, yes
// unless NO_COLOR is set to a non-empty value when the first line is made.
std::atomic<bool>& ConsoleColor() {
  static std::atomic<bool> on{[] {
    const char* no_color = std::getenv("NO_COLOR");
    return no_color == nullptr || *no_color == '\0';
  }()};
  return on;
}

// Writes `size` bytes of `data` to the console.
void WriteConsole(const char* data, size_t size) {
  std::lock_guard<std::mutex> lock(g_console_mutex);
  int fd = g_console_fd;
  if (fd == kStandardOutput) fd = StandardOutputOpenAtStart() ? STDOUT_FILENO : -1;
  WriteAll(fd, data, size);
}

// The queue limit from VOG_QUEUE_LIMIT: a base-10 number, 0 for none. Any
// other value leaves the default.
size_t QueueLimitFromEnvironment() {
  const char* value = std::getenv("VOG_QUEUE_LIMIT");
  if (value == nullptr) return kDefaultQueueLimit;
  const char* end = value + std::strlen(value);
  uint64_t limit = 0;
  const auto [stop, error] = std::from_chars(value, end, limit);
  if (error == std::errc::result_out_of_range) return 0;
  if (error != std::errc() || stop != end) return kDefaultQueueLimit;
  return static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX));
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

// Appends the console line "{} {:<5} {} {}: {}" with the time stamp, the
// level text and the location (file:line), put together piece by piece: this
// is the writer's hot path. In colour the level text has its level's colour
// and the location is slate grey; coloured level texts are always wider than
// the field of five, so only a level without a name gets padding.
void AppendConsoleLine(const LogEvent& event, fmt::memory_buffer& out) {
  const bool color = ConsoleColor().load(std::memory_order_relaxed);
  const std::string_view location_color = color ? "\x1b[38;2;112;128;144m" : "";
  const std::string_view reset = color ? "\x1b[0m" : "";
  const int64_t seconds = event.time_ns / 1'000'000'000;
  const int millis = static_cast<int>((event.time_ns / 1'000'000) % 1000);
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
                                     event.message(),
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

}  // namespace

LogEvent::LogEvent(const Fields& fields)
    : line(fields.line),
      level(fields.level),
      kind(fields.kind),
      time_ns(fields.time_ns),
      written(fields.written),
      message_size_(static_cast<uint32_t>(fields.message.size())),
      file_size_(static_cast<uint32_t>(fields.file.size())),
      tag_size_(static_cast<uint32_t>(fields.tag.size())) {
  char* text = inline_text_;
  if (TextSize() > kInlineText) {
    heap_text_ = std::make_unique_for_overwrite<char[]>(TextSize());
    text = heap_text_.get();
  }
  for (const std::string_view part : {fields.message, fields.file, fields.tag}) {
    if (part.empty()) continue;  // an empty view may hold no pointer at all
    std::memcpy(text, part.data(), part.size());
    text += part.size();
  }
}

LogEvent& LogEvent::operator=(LogEvent&& other) noexcept {
  if (this != &other) TakeFrom(other);
  return *this;
}

void LogEvent::TakeFrom(LogEvent& other) noexcept {
  line = other.line;
  level = other.level;
  kind = other.kind;
  time_ns = other.time_ns;
  written = std::exchange(other.written, nullptr);
  message_size_ = std::exchange(other.message_size_, 0);
  file_size_ = std::exchange(other.file_size_, 0);
  tag_size_ = std::exchange(other.tag_size_, 0);
  heap_text_ = std::move(other.heap_text_);
  if (!heap_text_ && TextSize() > 0) std::memcpy(inline_text_, other.inline_text_, TextSize());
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

Logger::Logger() : queue_(std::make_unique<Queue>(kInitialPool)) {
  set_queue_limit(QueueLimitFromEnvironment());
  console_buffer_.reserve(kConsoleBufferLimit);
  SysLogEnable(SYSLOG_LOCAL7);
  StartWorker();
  g_engine = this;
  // Registered once: a failed construction never gets here.
  pthread_atfork(&Logger::BeforeFork, &Logger::AfterForkInParent, &Logger::AfterForkInChild);
}

void Logger::StartWorker() {
  worker_running_.store(true);
  try {
    std::thread(&Logger::Worker, this).detach();
  } catch (...) {
    worker_running_.store(false);
    throw;
  }
}

void Logger::set_console_fd(int fd) noexcept {
  std::lock_guard<std::mutex> lock(g_console_mutex);
  g_console_fd = fd < 0 ? -1 : fd;
}

void Logger::set_console_color(bool on) noexcept { ConsoleColor().store(on, std::memory_order_relaxed); }

void Logger::set_queue_limit(size_t limit) noexcept {
  // Far beyond what memory holds, and it leaves the count room for the
  // records that are never dropped.
  constexpr uint32_t kNoLimit = kCount / 2;
  limit_.store(limit == 0 ? kNoLimit : static_cast<uint32_t>(std::min<size_t>(limit, kNoLimit)));
}

void Logger::Log(VogLevel level, std::string_view tag, std::string_view file, int line,
                 std::string_view message) {
  const LogEvent::Fields fields{message, file, line, level, tag, LogEvent::kOrdinary, NowNs()};
  if (level >= FATAL) {
    EnqueueAndWrite(fields);
  } else {
    Enqueue(fields, /*droppable=*/true);
  }
}

LogEvent::Fields Logger::SwitchRecord(std::string_view message, int line, int32_t kind) {
  return {message, __FILE__, line, DEBUG, "vog.syslog", kind, NowNs()};
}

bool Logger::SysLogEnable(SyslogType type) {
  closelog();
  if (static_cast<uint32_t>(type) < kFacilities.size()) {
    openlog(nullptr, LOG_PID, kFacilities[type]);
  }
  Enqueue(SwitchRecord("enabled", __LINE__, LogEvent::kSyslogOn), /*droppable=*/false);
  return true;
}

void Logger::SysLogDisable() {
  Enqueue(SwitchRecord("disabled", __LINE__, LogEvent::kSyslogOff), /*droppable=*/false);
  closelog();
}

void Logger::Enqueue(const LogEvent::Fields& fields, bool droppable) {
  const uint32_t limit = droppable ? limit_.load(std::memory_order_relaxed) : kCount - 1;
  // The one atomic operation of the fast path: it counts the record and
  // tells whether the worker sleeps, all in the order of the one word.
  const uint32_t state = state_.fetch_add(1);
  if ((state & (kStopping | kNoWorker)) != 0) [[unlikely]] {
    state_.fetch_sub(1);
    EnqueueSlowPath(fields, droppable);
    return;
  }
  if (Queued(state) >= limit || !Put(fields)) [[unlikely]] {
    state_.fetch_sub(1);
    if (!droppable) throw std::bad_alloc();
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if ((state & kSleeping) != 0) [[unlikely]] {
    state_.fetch_and(~kSleeping);
    state_.notify_one();
  }
}

bool Logger::Put(const LogEvent::Fields& fields) noexcept {
  try {
    return queue_->enqueue_bulk(&fields, 1);
  } catch (const std::bad_alloc&) {
    return false;  // no room for a long record's texts
  }
}

void Logger::EnqueueSlowPath(const LogEvent::Fields& fields, bool droppable) {
  if ((state_.load() & kNoWorker) != 0) UseOwnQueueInChild();
  if ((state_.load() & kStopping) == 0) {
    Enqueue(fields, droppable);
    return;
  }
  // The engine is stopping and its worker is gone or going. Nothing new is
  // queued any more: write what is queued (this thread's earlier records
  // among it), then this record, here.
  LogEvent event(fields);
  std::lock_guard<std::mutex> lock(writers_mutex_);
  moodycamel::ConsumerToken token(*queue_);
  std::vector<LogEvent> batch(kCallerBatchSize);
  while (TakeBatch(token, batch, /*drain=*/true) > 0) {
  }
  Handle(event, /*drain=*/true);
  WriteConsoleBuffer();
  if (event.written != nullptr) *event.written = true;
}

void Logger::EnqueueAndWrite(LogEvent::Fields fields) {
  bool written = false;
  fields.written = &written;
  Enqueue(fields, /*droppable=*/false);
  std::vector<LogEvent> batch(kCallerBatchSize);
  std::unique_lock<std::mutex> lock(writers_mutex_);
  moodycamel::ConsumerToken token(*queue_);
  while (!written) {
    if (TakeBatch(token, batch, (state_.load() & kStopping) != 0) == 0) {
      // Another writer holds the record, or the queue answered empty for a
      // moment while producers were busy.
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
  }
}

void Logger::Flush() { EnqueueAndWrite({.kind = LogEvent::kFlushMarker}); }

bool Logger::IsLogBufferEmpty() const {
  const uint32_t state = state_.load();
  // A child that has not logged yet holds only its parent's records.
  return (state & kNoWorker) != 0 || Queued(state) == 0;
}

void Logger::ResetLogBuffer() {
  if ((state_.load() & kNoWorker) != 0) return;  // the queue holds the parent's records
  std::lock_guard<std::mutex> lock(writers_mutex_);
  moodycamel::ConsumerToken token(*queue_);
  std::vector<LogEvent> batch(kBatchSize);
  while (TakeBatch(token, batch, /*drain=*/true) > 0) {
  }
}

size_t Logger::TakeBatch(moodycamel::ConsumerToken& token, std::vector<LogEvent>& batch, bool drain) {
  const size_t count = queue_->try_dequeue_bulk(token, batch.begin(), batch.size());
  uint32_t counted = 0;
  bool awaited = false;
  for (size_t i = 0; i < count; ++i) {
    if (batch[i].kind != LogEvent::kWarmUp) ++counted;
    awaited |= batch[i].written != nullptr;
    Handle(batch[i], drain);
  }
  if (counted > 0) taken_.store(taken_.load(std::memory_order_relaxed) + counted, std::memory_order_release);
  // A short batch means the queue ran dry: the writer has caught up. A
  // caller waiting for its record (Flush, FATAL) learns of the drops too.
  if (count < batch.size() || awaited) ReportDropped(drain);
  WriteConsoleBuffer();
  for (size_t i = 0; i < count; ++i) {
    if (batch[i].written != nullptr) *batch[i].written = true;
  }
  return count;
}

void Logger::ReportDropped(bool drain) {
  if (dropped_.load(std::memory_order_relaxed) == 0) return;
  const uint64_t dropped = dropped_.exchange(0);
  char text[48];
  const auto end = fmt::format_to_n(text, sizeof(text), FMT_COMPILE("dropped {} records"), dropped);
  LogEvent report({std::string_view(text, end.size), __FILE__, __LINE__, WARN, "vog", LogEvent::kOrdinary, NowNs()});
  Handle(report, drain);
}

void Logger::Handle(LogEvent& event, bool drain) {
  switch (event.kind) {
    case LogEvent::kFlushMarker:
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
  if (drain || !quiet_.load()) {
    AppendConsoleLine(event, console_buffer_);
    if (console_buffer_.size() >= kConsoleBufferLimit) WriteConsoleBuffer();
  }
  if (drain || syslog_on_.load()) LogToSyslog(event);
}

void Logger::WriteConsoleBuffer() {
  if (console_buffer_.size() == 0) return;
  WriteConsole(console_buffer_.data(), console_buffer_.size());
  console_buffer_.clear();
}

// The queue's initial pool is allocated but not yet touched, and on some
// systems the first write to a page costs tens of microseconds. Filling the
// pool once from the worker moves that cost off the callers' path; the
// records it queues are not counted against the limit and are dropped when
// taken.
void Logger::WarmUpQueue() {
  const LogEvent::Fields filler{.kind = LogEvent::kWarmUp};
  for (size_t i = 0; i < kInitialPool; ++i) {
    if (!Put(filler)) return;
  }
}

void Logger::Worker() {
  // So that operators can tell the thread apart (top -H, /proc/<pid>/task).
  pthread_setname_np(pthread_self(), "vog");
  WarmUpQueue();
  {
    moodycamel::ConsumerToken token(*queue_);
    // A member rather than a local: after a fork the child still owns (and
    // reaches) the batch of its parent's worker, whose stack it never runs.
    std::vector<LogEvent>& batch = worker_batch_;
    batch = std::vector<LogEvent>(kBatchSize);
    while (!stopping_.load(std::memory_order_relaxed)) {
      if (held_.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(kHeldPoll);
        continue;
      }
      size_t count = 0;
      {
        std::lock_guard<std::mutex> lock(writers_mutex_);
        count = TakeBatch(token, batch, /*drain=*/false);
      }
      if (count == 0) WaitForWork();
    }
  }
  worker_running_.store(false);
  worker_running_.notify_all();
}

void Logger::WaitForWork() {
  // Sleeps only when every counted record has been taken: a producer that
  // counts its record afterwards finds kSleeping in the word and wakes the
  // worker, and one that counted it before makes the exchange fail.
  uint32_t state = state_.load();
  if ((state & kStopping) != 0) return;
  if (Queued(state) != 0) {
    // A producer has counted its record and is about to queue it.
    std::this_thread::yield();
    return;
  }
  if (state_.compare_exchange_strong(state, state | kSleeping)) {
    state_.wait(state | kSleeping);
    state_.fetch_and(~kSleeping);
  }
}

void Logger::HoldWorker(bool hold) { held_.store(hold); }

void Logger::Shutdown() {
  stopping_.store(true);
  const uint32_t state = state_.fetch_or(kStopping);
  state_.notify_one();
  while (worker_running_.load()) worker_running_.wait(true);
  if ((state & kNoWorker) != 0) return;  // a child that never logged: the queue is the parent's
  // From here on producers write their own records (EnqueueSlowPath); what
  // is left are the records counted before the stop.
  std::lock_guard<std::mutex> lock(writers_mutex_);
  moodycamel::ConsumerToken token(*queue_);
  std::vector<LogEvent> batch(kBatchSize);
  for (;;) {
    if (TakeBatch(token, batch, /*drain=*/true) > 0) continue;
    if (Queued(state_.load()) == 0) break;
    std::this_thread::yield();  // a producer is about to queue a counted record
  }
}

// A fork copies only the forking thread. Holding the writers' mutex and the
// console's across the fork means the copy never sees a batch half taken or
// half written, nor a mutex that no thread of its own will ever unlock.
void Logger::BeforeFork() {
  g_engine->writers_mutex_.lock();
  g_console_mutex.lock();
}

void Logger::AfterForkInParent() {
  g_console_mutex.unlock();
  g_engine->writers_mutex_.unlock();
}

void Logger::AfterForkInChild() {
  Logger& engine = *g_engine;
  engine.state_.store(kNoWorker | (engine.state_.load() & kStopping));
  engine.taken_.store(0);
  engine.dropped_.store(0);
  engine.worker_running_.store(false);
  g_console_mutex.unlock();
  engine.writers_mutex_.unlock();
}

void Logger::UseOwnQueueInChild() {
  std::lock_guard<std::mutex> lock(writers_mutex_);
  if ((state_.load() & kNoWorker) == 0) return;  // another thread was first
  auto own = std::make_unique<Queue>(kInitialPool);
  parents_queues_.push_back(std::move(queue_));
  queue_ = std::move(own);
  if ((state_.load() & kStopping) == 0) StartWorker();
  state_.fetch_and(~kNoWorker);
}

void Logger::LogToStdout(const LogEvent& event) {
  fmt::memory_buffer line;
  AppendConsoleLine(event, line);
  WriteConsole(line.data(), line.size());
}

void Logger::LogToSyslog(const LogEvent& event) {
  fmt::memory_buffer text;
  fmt::format_to(fmt::appender(text), FMT_COMPILE("{}: {}"), event.tag(), event.message());
  text.push_back('\0');
  syslog(LoggerTools::SyslogPriority(event.level), "%s", text.data());
}

}  // namespace vog
