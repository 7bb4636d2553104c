#include "logger/logger.h"

#include <fmt/compile.h>
#include <pthread.h>
#include <syslog.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include "logger/asymmetric_fence.h"
#include "logger/console_line.h"
#include "logger/format_cache.h"
#include "logger/prefetch.h"
#include "logger/syslog_sink.h"

namespace vog {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Records the worker takes from the queue at once.
constexpr size_t kBatchSize = 256;
// Records a caller that writes (Flush, FATAL, exit) takes at once.
constexpr size_t kCallerBatchSize = 32;
// Blocks of records that the worker makes ready when it starts, for the
// threads' queues: 4096 records, 1 MiB (the pool makes them a chunk at a
// time: 8064 records, 2 MiB).
constexpr size_t kInitialBlocks = 32;
// Queued records at most, unless VOG_QUEUE_LIMIT says otherwise: about 64 MiB.
constexpr uint32_t kDefaultQueueLimit = 262144;
// How long an exiting process waits for a console that takes no byte, unless
// VOG_EXIT_STALL_MS says otherwise.
constexpr milliseconds kDefaultExitStall(2000);
// Console lines gather in one buffer per batch; it is written out at the end
// of the batch, or sooner when it holds this much.
constexpr size_t kConsoleBufferLimit = 64 * 1024;
// How long a caller waiting for its record (Flush, FATAL) waits before it
// looks again, while another writer holds the writers' mutex.
constexpr auto kWriterBusyPause = microseconds(20);
// How often a held worker looks whether it is still held.
constexpr auto kHeldPoll = milliseconds(1);
// How the worker rests when the queue runs dry (see the class comment):
// after a batch, a pause that lets a burst's next records gather; after the
// last record, polls this far apart for kSpin, then sleeps of kDozeStep
// until kDoze has passed, and then the sleep that a producer ends. The last
// doze ends well within the 50 ms after which an idle worker stays asleep.
constexpr auto kGather = microseconds(4);
constexpr auto kPoll = microseconds(1);
constexpr auto kSpin = microseconds(50);
constexpr auto kDozeStep = milliseconds(1);
constexpr auto kDoze = milliseconds(40);
// The same rest counted in looks, for a clock that stands still (a test's
// frozen time) or steps back: a poll takes at least kPoll and a doze at
// least kDozeStep, so with a clock that moves the time ends each stage
// first, and without one the count still does.
constexpr uint32_t kSpinLooks = static_cast<uint32_t>(kSpin / kPoll);
constexpr uint32_t kRestLooks = kSpinLooks + static_cast<uint32_t>(kDoze / kDozeStep);

// A base-10 number from the environment variable `name`: `fallback` when it
// is unset or not a number, `beyond` when it is too large for uint64_t.
uint64_t NumberFromEnvironment(const char* name, uint64_t fallback, uint64_t beyond) {
  const char* value = std::getenv(name);
  if (value == nullptr) return fallback;
  const char* end = value + std::strlen(value);
  uint64_t number = 0;
  const auto [stop, error] = std::from_chars(value, end, number);
  if (error == std::errc::result_out_of_range) return beyond;
  if (error != std::errc() || stop != end) return fallback;
  return number;
}

// Waits on the processor for `time`, telling it that this is a wait. The
// clock ends the wait; so does a count of pauses, in case the clock stands
// still. A pause and a look at the clock take well over 16 ns together, so
// with a clock that moves the count never ends a wait early, and without one
// it ends it within a few times `time`.
void SpinFor(std::chrono::nanoseconds time) {
  const auto end = Clock::now() + time;
  for (int64_t pauses = time.count() / 16 + 1; pauses > 0; --pauses) {
    Pause();
    if (Clock::now() >= end) return;
  }
}

// The overflow policy that the environment variable VOG_OVERFLOW names,
// "hold" or "grow"; the default for any other value and when it is unset.
OverflowPolicy OverflowFromEnvironment() {
  const char* value = std::getenv("VOG_OVERFLOW");
  if (value != nullptr && std::strcmp(value, "grow") == 0) return OverflowPolicy::kNeverWait;
  return OverflowPolicy::kHoldFlooder;
}

}  // namespace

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

Logger::Writers::Writers() {
  console_buffer.reserve(kConsoleBufferLimit);
  awaited.reserve(kBatchSize);
}

Logger::Logger() : writers_(std::make_unique<Writers>()) {
  // Before any producer can reach the engine (see AsymmetricFence).
  AsymmetricFence::Register();
  set_queue_limit(NumberFromEnvironment("VOG_QUEUE_LIMIT", kDefaultQueueLimit, 0));
  set_overflow_policy(OverflowFromEnvironment());
  SysLogEnable(SYSLOG_LOCAL7);
  engine_.store(this);
  StartWorker(*writers_);
  // Registered once: a failed construction never gets here.
  pthread_atfork(&Logger::BeforeFork, &Logger::AfterForkInParent, &Logger::AfterForkInChild);
}

void Logger::StartWorker(Writers& writers) {
  worker_running_.store(true);
  try {
    std::thread(&Logger::Worker, this, std::ref(writers)).detach();
  } catch (...) {
    worker_running_.store(false);
    throw;
  }
}

// Once the descriptor is stored, the writers' mutex is taken once: a writer
// that read the previous descriptor holds it until its write is done. With
// no engine yet, the store comes before the engine's pointer is set in the
// one order of sequentially consistent operations, and the engine's writers
// read the descriptor after that.
void Logger::set_console_fd(int fd) noexcept {
  ConsoleSink::SetFd(fd);
  Logger* const engine = engine_.load();
  if (engine == nullptr) return;  // no writer has started yet
  Writers* writers = nullptr;
  {
    std::lock_guard<std::mutex> lock(engine->fork_mutex_);
    // A child that has not logged has written nothing with its parent's.
    if ((engine->state_.Load() & ProducerState::kNoWorker) != 0) return;
    writers = engine->writers_.get();
  }
  std::lock_guard<std::mutex> lock(writers->mutex);
}

void Logger::set_console_color(bool on) noexcept { SetConsoleColor(on); }

void Logger::set_queue_limit(size_t limit) noexcept {
  // Anything from kNoLimit on is far beyond what memory holds.
  constexpr uint32_t kNoLimit = RecordQueue::kNoLimit;
  limit_.store(limit == 0 ? kNoLimit : static_cast<uint32_t>(std::min<size_t>(limit, kNoLimit - 1)),
               std::memory_order_relaxed);
}

void Logger::Log(VogLevel level, std::string_view tag, std::string_view file, int line,
                 std::string_view message) {
  LogFields({message, file, line, level, tag, LogKind::kOrdinary, clock_.Now()});
}

void Logger::PrepareRecord() const noexcept {
  // A child's writers_ is replaced before kNoWorker is cleared.
  if ((state_.BeforePut() & ProducerState::kNoWorker) == 0) writers_->queue.PreparePut();
}

void Logger::LogCaptured(VogLevel level, std::string_view tag, std::string_view file, int line,
                         const PrintfFormat& format, std::string_view arguments) {
  LogFields({.message = arguments,
             .file = file,
             .line = line,
             .level = level,
             .tag = tag,
             .kind = LogKind::kOrdinary,
             .stamp = clock_.Now(),
             .format = &format});
}

void Logger::LogFields(const LogEvent::Fields& fields) {
  if (fields.level >= FATAL) {
    EnqueueAndWrite(fields);
  } else {
    Enqueue(fields, /*droppable=*/true);
  }
}

LogEvent::Fields Logger::SwitchRecord(std::string_view message, int line, LogKind kind) const {
  return {message, __FILE__, line, DEBUG, "vog.syslog", kind, clock_.Now()};
}

bool Logger::SysLogEnable(SyslogType type) {
  SyslogSink::Open(type);
  Enqueue(SwitchRecord("enabled", __LINE__, LogKind::kSyslogOn), /*droppable=*/false);
  return true;
}

void Logger::SysLogDisable() {
  Enqueue(SwitchRecord("disabled", __LINE__, LogKind::kSyslogOff), /*droppable=*/false);
  SyslogSink::Close();
}

void Logger::Enqueue(const LogEvent::Fields& fields, bool droppable) {
  if ((state_.BeforePut() & (ProducerState::kStopping | ProducerState::kNoWorker)) != 0) [[unlikely]] {
    EnqueueSlowPath(fields, droppable);
    return;
  }
  const uint32_t limit = droppable ? limit_.load(std::memory_order_relaxed) : RecordQueue::kNoLimit;
  const OverflowPolicy overflow = overflow_.load(std::memory_order_relaxed);
  if (writers_->queue.Put(fields, limit, overflow) != RecordQueue::PutResult::kQueued) [[unlikely]] {
    if (!droppable) throw std::bad_alloc();
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const uint32_t word = state_.AfterPut();
  if ((word & (ProducerState::kSleeping | ProducerState::kStopping)) != 0) [[unlikely]] AfterPutSlowPath(word);
}

void Logger::AfterPutSlowPath(uint32_t word) {
  if ((word & ProducerState::kStopping) == 0) {
    state_.Wake();
    return;
  }
  // The teardown's drain may have looked at this thread's queue before the
  // record came: write it here, after the drain (or the worker's last
  // batch) and whatever it left.
  Writers& writers = *writers_;  // this process's own: Enqueue checked kNoWorker
  std::lock_guard<std::mutex> lock(writers.mutex);
  Drain(writers, kCallerBatchSize);
}

void Logger::EnqueueSlowPath(const LogEvent::Fields& fields, bool droppable) {
  Writers& writers = OwnWriters();
  if ((state_.Load() & ProducerState::kStopping) == 0) {
    Enqueue(fields, droppable);
    return;
  }
  // The engine is stopping and its worker is gone or going. Nothing new is
  // queued any more: write what is queued (this thread's earlier records
  // among it), then this record, here.
  LogEvent event(fields);
  std::lock_guard<std::mutex> lock(writers.mutex);
  Drain(writers, kCallerBatchSize);
  StampClock::Converter times(clock_);
  Handle(writers, times, event, /*drain=*/true);
  WriteConsoleBuffer(writers);
  if (event.written != nullptr) event.written->store(true, std::memory_order_release);
}

void Logger::EnqueueAndWrite(LogEvent::Fields fields) {
  std::atomic<bool> written{false};
  fields.written = &written;
  Enqueue(fields, /*droppable=*/false);
  Writers& writers = *writers_;  // this process's own: Enqueue made sure
  // Acquire, paired with the writer's release: once the record is out, so is
  // everything the writer wrote before it.
  while (!written.load(std::memory_order_acquire)) {
    // A writer that holds the mutex is writing, the worker most of the time,
    // and it goes on until it has taken this record too. Taking turns with it
    // would only move the writers' buffers from processor to processor at
    // every batch, so the caller waits a moment instead; it writes only while
    // nobody else does (the worker dozes, sleeps or is held).
    std::unique_lock<std::mutex> lock(writers.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
      std::this_thread::sleep_for(kWriterBusyPause);
      continue;
    }
    const bool drain = (state_.Load() & ProducerState::kStopping) != 0;
    if (TakeBatch(writers, kCallerBatchSize, drain) == 0) {
      // Another writer took the record and is about to say so, or the queue
      // answered empty for a moment while producers were busy.
      lock.unlock();
      std::this_thread::yield();
    }
  }
}

void Logger::Flush() { EnqueueAndWrite({.kind = LogKind::kFlushMarker}); }

bool Logger::IsLogBufferEmpty() const {
  // A child that has not logged yet holds only its parent's records.
  return (state_.BeforePut() & ProducerState::kNoWorker) != 0 || writers_->queue.CountBacklog().records == 0;
}

void Logger::ResetLogBuffer() {
  if ((state_.Load() & ProducerState::kNoWorker) != 0) return;  // the queue holds the parent's records
  Writers& writers = OwnWriters();
  std::lock_guard<std::mutex> lock(writers.mutex);
  Drain(writers, kBatchSize);
}

void Logger::Drain(Writers& writers, size_t batch_size) {
  while (TakeBatch(writers, batch_size, /*drain=*/true) > 0) {
  }
}

size_t Logger::TakeBatch(Writers& writers, size_t max, bool drain) {
  // Made before the records are taken: it reads the clocks once the first
  // record needs them, and again for a record stamped after that.
  StampClock::Converter times(clock_);
  writers.awaited.clear();
  const size_t count = writers.queue.Take(max, [&](LogEvent& event) {
    if (event.written != nullptr) writers.awaited.push_back(event.written);  // within the reserve
    Handle(writers, times, event, drain);
  });
  // A short batch means the queue ran dry: the writer has caught up. A
  // caller waiting for its record (Flush, FATAL) learns of the drops too.
  if (count < max || !writers.awaited.empty()) ReportDropped(writers, times, drain);
  WriteConsoleBuffer(writers);
  for (std::atomic<bool>* const written : writers.awaited) written->store(true, std::memory_order_release);
  return count;
}

void Logger::ReportDropped(Writers& writers, StampClock::Converter& times, bool drain) {
  if (dropped_.load(std::memory_order_relaxed) == 0) return;
  const uint64_t dropped = dropped_.exchange(0, std::memory_order_relaxed);
  char text[48];
  const auto end = fmt::format_to_n(text, sizeof(text), FMT_COMPILE("dropped {} records"), dropped);
  LogEvent report({std::string_view(text, end.size), __FILE__, __LINE__, WARN, "vog", LogKind::kOrdinary,
                   StampClock::kUnstamped});
  Handle(writers, times, report, drain);
}

void Logger::Handle(Writers& writers, StampClock::Converter& times, LogEvent& event, bool drain) {
  // A program that turned the system log off wants none of its records
  // there, also of those written by the drain: the switches apply in order
  // as always, and a switch record itself is the logger's own bookkeeping,
  // never the system log's.
  bool to_syslog = syslog_on_.load(std::memory_order_relaxed);
  switch (event.kind) {
    case LogKind::kFlushMarker:
      return;
    case LogKind::kSyslogOn:
    case LogKind::kSyslogOff:
      syslog_on_.store(event.kind == LogKind::kSyslogOn, std::memory_order_relaxed);
      // The drain writes switch records to the console like ordinary ones.
      if (!drain) return;
      to_syslog = false;
      break;
    case LogKind::kOrdinary:
      break;
  }
  if (!Threshold::Passes(event.level)) return;
  const bool console = drain || !quiet_.load(std::memory_order_relaxed);
  const bool syslog = to_syslog;
  if (!console && !syslog) return;
  const std::string_view message = event.message(writers.message_buffer);
  if (console) {
    AppendConsoleLine(event, times.RealNs(event.stamp), message, writers.console_buffer);
    if (writers.console_buffer.size() >= kConsoleBufferLimit) WriteConsoleBuffer(writers);
  }
  if (syslog) WriteSyslog(event, message);
}

void Logger::WriteConsoleBuffer(Writers& writers) {
  if (writers.console_buffer.size() == 0) return;
  writers.console.Write(writers.console_buffer.data(), writers.console_buffer.size());
  writers.console_buffer.clear();
}

void Logger::Worker(Writers& writers) {
  // So that operators can tell the thread apart (top -H, /proc/<pid>/task).
  pthread_setname_np(pthread_self(), "vog");
  // Touching new memory can cost tens of microseconds a page on some
  // systems; the worker pays it here rather than the first callers.
  writers.queue.ReserveBlocks(kInitialBlocks);
  auto last_record = Clock::now();
  // Looks that found nothing since the last record.
  uint32_t empty_looks = 0;
  // Relaxed: the stop flag only ends the loop; the teardown learns that the
  // worker is done through worker_running_.
  while ((state_.Load() & ProducerState::kStopping) == 0) {
    if (held_.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_for(kHeldPoll);
      continue;
    }
    // A look at the queues' indexes before the mutex is taken. Drops not
    // yet reported take a batch too, whose shortness reports them.
    if (!HasWork(writers)) {
      Rest(writers, Clock::now() - last_record, empty_looks);
      continue;
    }
    size_t count = 0;
    {
      std::lock_guard<std::mutex> lock(writers.mutex);
      // Looked at again under the mutex, for HoldWorker's promise.
      if (!held_.load(std::memory_order_relaxed)) count = TakeBatch(writers, kBatchSize, /*drain=*/false);
    }
    if (count == kBatchSize) continue;
    if (count > 0) {
      last_record = Clock::now();
      empty_looks = 0;
      SpinFor(kGather);
    } else {
      Rest(writers, Clock::now() - last_record, empty_looks);
    }
  }
  // Release, paired with the teardown's acquire: the worker's last batch is
  // out before the teardown takes over.
  worker_running_.store(false, std::memory_order_release);
  worker_running_.notify_all();
}

bool Logger::HasWork(const Writers& writers) const noexcept {
  return writers.queue.LookForRecords() || dropped_.load(std::memory_order_relaxed) != 0;
}

void Logger::Rest(Writers& writers, Clock::duration idle, uint32_t& looks) {
  if (idle < kSpin && looks < kSpinLooks) {
    SpinFor(kPoll);
  } else if (idle < kDoze && looks < kRestLooks) {
    {
      std::lock_guard<std::mutex> lock(writers.mutex);
      writers.queue.TrimBlocks();
    }
    std::this_thread::sleep_for(kDozeStep);
  } else {
    WaitForWork(writers);
  }
  if (looks < kRestLooks) ++looks;
}

void Logger::WaitForWork(const Writers& writers) {
  const uint32_t word = state_.Load();
  if ((word & ProducerState::kStopping) != 0) return;
  // In a child, this worker started a moment before kNoWorker is cleared.
  if ((word & ProducerState::kNoWorker) != 0) {
    std::this_thread::yield();
    return;
  }
  // The handshake (ProducerState): the flag first, then the look.
  state_.AnnounceSleep();
  if (HasWork(writers)) {
    state_.EndSleep();
    return;
  }
  state_.Sleep();
}

// Once a hold begins, the batch that the worker may be taking is done before
// this returns; the worker sees the flag under the same mutex before the next.
void Logger::HoldWorker(bool hold) {
  held_.store(hold);
  std::lock_guard<std::mutex> lock(OwnWriters().mutex);
}

void Logger::Shutdown() {
  const milliseconds stall(NumberFromEnvironment("VOG_EXIT_STALL_MS", kDefaultExitStall.count(), UINT32_MAX));
  Writers* writers = nullptr;
  uint32_t word = 0;
  {
    // With the stop set under fork_mutex_, a child's first logging call
    // either came before (writers_ is its own) or starts no worker.
    std::lock_guard<std::mutex> lock(fork_mutex_);
    if ((state_.Load() & ProducerState::kNoWorker) == 0) {
      writers = writers_.get();
      writers->console.StartExit(stall);
    }
    word = state_.Stop();
  }
  while (worker_running_.load(std::memory_order_acquire)) worker_running_.wait(true, std::memory_order_acquire);
  if ((word & ProducerState::kNoWorker) != 0) return;  // a child that never logged: the queue is the parent's
  // From here on producers write their own records (EnqueueSlowPath, and
  // AfterPutSlowPath for one that was queued too late for this drain).
  std::lock_guard<std::mutex> lock(writers->mutex);
  Drain(*writers, kBatchSize);
  ReportUnwritten(*writers);
}

// One line to the system log: the console lost records (the reader stalled
// at exit, or the descriptor failed), and the system log is where an operator
// can still read about it.
void Logger::ReportUnwritten(const Writers& writers) {
  const uint64_t unwritten = writers.console.unwritten_lines();
  if (unwritten == 0) return;
  char text[96];
  const auto end =
      fmt::format_to_n(text, sizeof(text) - 1, FMT_COMPILE("vog: {} records not written to the console"), unwritten);
  text[end.size] = '\0';
  SyslogSink::Write(LOG_WARNING, text);
}

void Logger::LogToStdout(const LogEvent& event) {
  Logger& engine = instance();
  Writers& writers = engine.OwnWriters();
  MessageBuffer message;
  fmt::memory_buffer line;
  StampClock::Converter times(engine.clock_);
  AppendConsoleLine(event, times.RealNs(event.stamp), event.message(message), line);
  std::lock_guard<std::mutex> lock(writers.mutex);
  writers.console.Write(line.data(), line.size());
}

void Logger::LogToSyslog(const LogEvent& event) {
  MessageBuffer message;
  WriteSyslog(event, event.message(message));
}

void Logger::WriteSyslog(const LogEvent& event, std::string_view message) {
  fmt::memory_buffer text;
  fmt::format_to(fmt::appender(text), FMT_COMPILE("{}: {}"), event.tag(), message);
  text.push_back('\0');
  SyslogSink::Write(LoggerTools::SyslogPriority(event.level), text.data());
}

}  // namespace vog
