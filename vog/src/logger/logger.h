// The logging engine: a process-wide queue of records and the worker thread
// that writes them to the console and the system log.
#ifndef VOG_LOGGER_LOGGER_H_
#define VOG_LOGGER_LOGGER_H_

// The queue package's optional reuse of an ended thread's sub-queue stays off
// (its default): its thread-exit hook races with a thread that takes the
// released sub-queue over. An ended thread's sub-queue is kept; its records
// are still taken and its emptied blocks still go back to the shared pool.
#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "logger/utils.h"

namespace vog {

// One queued record. Its three texts share one buffer, kept inside the record
// when they fit, so that an ordinary record costs the caller no allocation.
class LogEvent {
 public:
  // Values of `kind`.
  static constexpr int32_t kOrdinary = 0;
  static constexpr int32_t kSyslogOn = 1;     // switches system-log output on
  static constexpr int32_t kSyslogOff = 2;    // switches system-log output off
  static constexpr int32_t kFlushMarker = 3;  // answers a Flush(); never written
  static constexpr int32_t kWarmUp = 4;       // touches the queue's memory; never written

  LogEvent() = default;
  LogEvent(std::string_view message, std::string_view file, int32_t line, VogLevel level,
           std::string_view tag, int32_t kind, int64_t time_ns);

  std::string_view message() const { return {Text(), message_size_}; }
  std::string_view file() const { return {Text() + message_size_, file_size_}; }
  std::string_view tag() const { return {Text() + message_size_ + file_size_, tag_size_}; }

  int32_t line = 0;
  VogLevel level = DEBUG;
  int32_t kind = kOrdinary;
  // When the record was logged: real-time clock, nanoseconds since the epoch.
  int64_t time_ns = 0;
  // Set for a flush marker: fulfilled once every earlier record of the
  // marker's thread has been written.
  std::shared_ptr<std::promise<void>> flushed;

 private:
  // Room for a typical record's texts; it makes the record 256 bytes.
  static constexpr size_t kInlineText = 192;

  const char* Text() const { return heap_text_ ? heap_text_.get() : inline_text_; }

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
// The engine is created by the first call of instance() and torn down among
// the process's exit handlers: the teardown joins the worker and then writes
// whatever is still queued. The object itself is never destroyed, so a call
// that comes after the teardown (from a later exit handler or static
// destructor) finds a stopped engine and writes its record at once, on the
// calling thread, the way the teardown's drain does.
class Logger {
 public:
  static Logger& instance();

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Queues an ordinary record stamped with the current time. Throws
  // std::bad_alloc when the queue cannot allocate room for it.
  void Log(VogLevel level, const std::string& tag, const std::string& file, int line,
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
  // Console lines go to `fd` from now on; a negative `fd` discards them.
  static void set_console_fd(int fd) noexcept { console_fd_.store(fd); }

  // For tests: while held, the worker takes nothing from the queue, so that
  // records stay queued for as long as a test needs them to.
  void HoldWorker(bool hold);

 private:
  class Teardown;

  Logger();
  ~Logger() = default;

  void Enqueue(LogEvent&& event);
  static LogEvent SwitchRecord(std::string_view message, int line, int32_t kind);
  void Worker();
  void WarmUpQueue();
  void WaitForWork(int& idle_rounds);
  // Writes or applies one record; `drain` selects the teardown's rules.
  void Handle(LogEvent& event, bool drain);
  void Shutdown();

  moodycamel::ConcurrentQueue<LogEvent, LargeTraits> queue_;
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> level_{DEBUG};
  std::atomic<bool> quiet_{false};
  // Written and read by the worker only.
  std::atomic<bool> syslog_on_{false};
  // Set by the worker before it blocks; a producer that clears it wakes it.
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> held_{false};
  // Taken by the worker (and the teardown) only, never by producers.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread worker_;
  // Lines are written to this descriptor with write(2), each in one call, so
  // that they never wait in a buffer of the C stream.
  static inline std::atomic<int> console_fd_{1};
};

}  // namespace vog

#endif  // VOG_LOGGER_LOGGER_H_
