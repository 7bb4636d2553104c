// The logging engine: a process-wide queue of records and the worker thread
// that writes them to the console and the system log.
#ifndef VOG_LOGGER_LOGGER_H_
#define VOG_LOGGER_LOGGER_H_

// The queue package's optional reuse of an ended thread's sub-queue stays off
// (its default): its thread-exit hook races with a thread that takes the
// released sub-queue over. An ended thread's sub-queue is kept; its records
// are still taken and its emptied blocks still go back to the shared pool.
#include <concurrentqueue/concurrentqueue.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "logger/utils.h"

namespace vog {

// One queued record. Its three texts share one buffer, kept inside the record
// when they fit, so that an ordinary record costs the caller no allocation.
// A move copies only the bytes in use and leaves the source empty.
class LogEvent {
 public:
  // Values of `kind`.
  static constexpr int32_t kOrdinary = 0;
  static constexpr int32_t kSyslogOn = 1;     // switches system-log output on
  static constexpr int32_t kSyslogOff = 2;    // switches system-log output off
  static constexpr int32_t kFlushMarker = 3;  // answers a Flush(); never written
  static constexpr int32_t kWarmUp = 4;       // touches the queue's memory; never written

  // A record's fields before it is built. The queue builds the record from
  // them right in its own slot, so a record is never built twice.
  struct Fields {
    std::string_view message{};
    std::string_view file{};
    int32_t line = 0;
    VogLevel level = DEBUG;
    std::string_view tag{};
    int32_t kind = kOrdinary;
    int64_t time_ns = 0;
    bool* written = nullptr;
  };

  LogEvent() = default;
  explicit LogEvent(const Fields& fields);
  LogEvent(LogEvent&& other) noexcept { TakeFrom(other); }
  LogEvent& operator=(LogEvent&& other) noexcept;
  ~LogEvent() = default;

  std::string_view message() const { return {Text(), message_size_}; }
  std::string_view file() const { return {Text() + message_size_, file_size_}; }
  std::string_view tag() const { return {Text() + message_size_ + file_size_, tag_size_}; }

  int32_t line = 0;
  VogLevel level = DEBUG;
  int32_t kind = kOrdinary;
  // When the record was logged: real-time clock, nanoseconds since the epoch.
  int64_t time_ns = 0;
  // When set, the writer sets `*written` once the record is out (a flush
  // marker, a FATAL record). Read and written under the writers' mutex.
  bool* written = nullptr;

 private:
  // Room for a typical record's texts; it makes the record 256 bytes.
  static constexpr size_t kInlineText = 200;

  const char* Text() const { return heap_text_ ? heap_text_.get() : inline_text_; }
  size_t TextSize() const { return size_t{message_size_} + file_size_ + tag_size_; }
  void TakeFrom(LogEvent& other) noexcept;

  uint32_t message_size_ = 0;
  uint32_t file_size_ = 0;
  uint32_t tag_size_ = 0;
  std::unique_ptr<char[]> heap_text_;  // only when the texts exceed kInlineText
  char inline_text_[kInlineText];
};

// Queue traits: large blocks and tables sized so that a busy logger rarely
// has to grow them.
struct LargeTraits : moodycamel::ConcurrentQueueDefaultTraits {
  static constexpr size_t BLOCK_SIZE = 128;
  static constexpr size_t IMPLICIT_INITIAL_INDEX_SIZE = 128;
  static constexpr size_t INITIAL_IMPLICIT_PRODUCER_HASH_SIZE = 128;
};

// The engine. Producers copy records into a lock-free queue and wake the
// worker only when it sleeps; the worker writes what passes the threshold.
//
// Everything that takes records from the queue and writes them (the worker, a
// Flush, a FATAL record, the teardown) holds the writers' mutex while it does,
// so one thread's records always come out in the order it logged them.
//
// The engine is created by the first call of instance() and torn down among
// the process's exit handlers: the teardown waits for the worker to finish its
// batch and then writes whatever is still queued. The object itself is never
// destroyed, so a call that comes after the teardown (from a later exit
// handler or static destructor) finds a stopped engine and writes its record
// at once, on the calling thread, the way the teardown's drain does.
//
// In a child made by fork() the parent's queued records stay the parent's: the
// child starts with an empty queue of its own and a fresh worker, started by
// its first logging call.
class Logger {
 public:
  static Logger& instance();

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Queues an ordinary record stamped with the current time. A FATAL record
  // is written before the call returns, after every record that the calling
  // thread queued before it. Any other record is dropped and counted when
  // the queue holds its limit.
  void Log(VogLevel level, std::string_view tag, std::string_view file, int line,
           std::string_view message);

  // Reopens the system-log connection with the facility of `type` (none for
  // a value outside 0..7) and queues the record that switches output on.
  bool SysLogEnable(SyslogType type);
  // Queues the record that switches system-log output off, then closes the
  // connection.
  void SysLogDisable();

  // Blocks until every record that the calling thread queued before the call
  // has been written.
  void Flush();

  bool IsLogBufferEmpty() const;
  // Takes every queued record and writes each that passes the threshold to
  // the console and the system log, regardless of the quiet flag and the
  // system-log switch. Switch records are written like ordinary ones.
  void ResetLogBuffer();

  static void LogToStdout(const LogEvent& event);
  static void LogToSyslog(const LogEvent& event);

  VogLevel level() const noexcept { return static_cast<VogLevel>(level_.load()); }
  void set_level(int32_t level) noexcept { level_.store(level); }
  void set_quiet(bool quiet) noexcept { quiet_.store(quiet); }
  // At most `limit` records wait in the queue; 0 means no limit.
  void set_queue_limit(size_t limit) noexcept;
  // Console lines go to `fd` from now on; a negative `fd` discards them.
  static void set_console_fd(int fd) noexcept;
  // Console lines written from now on carry colour, or not.
  static void set_console_color(bool on) noexcept;

  // For tests: while held, the worker takes nothing from the queue, so that
  // records stay queued for as long as a test needs them to.
  void HoldWorker(bool hold);

 private:
  using Queue = moodycamel::ConcurrentQueue<LogEvent, LargeTraits>;
  class Teardown;

  Logger();
  ~Logger() = default;

  // Queues a record. A `droppable` record is dropped and counted when the
  // queue is full. Takes the slow path when the engine is stopping or has no
  // worker (in a child after fork).
  void Enqueue(const LogEvent::Fields& fields, bool droppable);
  void EnqueueSlowPath(const LogEvent::Fields& fields, bool droppable);
  // Builds the record in the queue; false when there is no memory for it.
  bool Put(const LogEvent::Fields& fields) noexcept;
  // Queues the record with `written` set and writes until it is out.
  void EnqueueAndWrite(LogEvent::Fields fields);
  static LogEvent::Fields SwitchRecord(std::string_view message, int line, int32_t kind);

  void StartWorker();
  void Worker();
  void WarmUpQueue();
  // Sleeps until a record is queued or the engine stops.
  void WaitForWork();
  // With the writers' mutex held: takes up to a batch of records, writes
  // them and, once the queue has run dry, reports dropped records. Returns
  // how many records it took.
  size_t TakeBatch(moodycamel::ConsumerToken& token, std::vector<LogEvent>& batch, bool drain);
  // Writes or applies one record; `drain` selects the teardown's rules.
  void Handle(LogEvent& event, bool drain);
  void ReportDropped(bool drain);
  void WriteConsoleBuffer();
  void Shutdown();

  // The child of a fork.
  static void BeforeFork();
  static void AfterForkInParent();
  static void AfterForkInChild();
  void UseOwnQueueInChild();

  // The producers' word, so that every producer learns all it needs from
  // the one atomic add that counts its record: how many records have been
  // counted in so far (kCount bits, wrapping), and whether the worker sleeps,
  // the engine is stopping, or this process (a child after fork) has no
  // worker. The records queued are the count less taken_.
  static constexpr uint32_t kCount = (1u << 29) - 1;
  static constexpr uint32_t kNoWorker = 1u << 29;
  static constexpr uint32_t kStopping = 1u << 30;
  static constexpr uint32_t kSleeping = 1u << 31;

  // Records counted in `state` and not yet taken by a writer.
  // Writers may already have taken records counted after `state` was read:
  // a count behind `taken_` means nothing is queued, not almost 2^29.
  uint32_t Queued(uint32_t state) const {
    const uint32_t queued = (state - taken_.load(std::memory_order_acquire)) & kCount;
    return queued > kCount / 2 ? 0 : queued;
  }

  std::unique_ptr<Queue> queue_;
  std::atomic<uint32_t> limit_{kCount};
  // The producers' word and the writers' count each have a cache line of
  // their own, so that a producer and the worker do not take turns owning one
  // line on every call.
  alignas(64) std::atomic<uint32_t> state_{0};
  // Counted records taken by the writers (wrapping like the count); written
  // under writers_mutex_ only.
  alignas(64) std::atomic<uint32_t> taken_{0};
  // Set together with kStopping; the worker looks at it after each batch.
  alignas(64) std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<int32_t> level_{DEBUG};
  std::atomic<bool> quiet_{false};
  // Written and read by the writers only.
  std::atomic<bool> syslog_on_{false};
  std::atomic<bool> held_{false};
  // Set while a worker thread runs; the teardown waits for it to clear.
  std::atomic<bool> worker_running_{false};
  // Held by whoever takes records from the queue and writes them.
  std::mutex writers_mutex_;
  // The worker's records of the batch being written.
  std::vector<LogEvent> worker_batch_;
  // Console lines of the batch being written; guarded by writers_mutex_.
  fmt::memory_buffer console_buffer_;
  // Queues inherited from parents across fork(): their records are the
  // parents' to write, and their state is whatever the fork froze. Kept, never
  // touched again.
  std::vector<std::unique_ptr<Queue>> parents_queues_;
};

}  // namespace vog

#endif  // VOG_LOGGER_LOGGER_H_
