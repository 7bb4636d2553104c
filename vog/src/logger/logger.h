// The logging engine: a process-wide queue of records and the worker thread
// that writes them to the console and the system log.
#ifndef VOG_LOGGER_LOGGER_H_
#define VOG_LOGGER_LOGGER_H_

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "logger/console_sink.h"
#include "logger/log_event.h"
#include "logger/overflow_policy.h"
#include "logger/producer_state.h"
#include "logger/record_queue.h"
#include "logger/stamp_clock.h"
#include "logger/threshold.h"
#include "logger/utils.h"

namespace vog {

// The engine. Producers copy records into a lock-free queue and wake the
// worker only when it sleeps (ProducerState); the worker writes what passes
// the threshold.
//
// A record's common path on its caller: a load of the state word (a line
// that only changes when the worker sleeps or wakes), stores into the
// thread's own queue (its slot and its tail), a compiler barrier and a
// second load of the state word. No read-modify-write, and no line that
// another producer writes: two threads that log at once do not slow each
// other down. Nor do the worker's reads cost the producer: the worker evicts
// the lines of the records it has taken (ThreadQueue::EndHeadRecord) and
// that of a queue's tail once it has found it empty
// (ThreadQueue::LookForRecords), so that the producer's stores into them
// find them in memory, not in the worker's cache, where taking them back
// stalled every store behind them.
//
// The queue is one single-producer queue per logging thread (RecordQueue,
// ThreadQueue), not one queue that all threads share: a record then costs
// its caller only stores to lines of its own thread's queue, where a shared
// queue made the caller wait for lines that the worker had just written (its
// indexes, its blocks' bookkeeping) at the start of every burst and every
// block. Each thread's records still come out in the order it logged them.
//
// A record carries the time it was logged as a StampClock stamp, which the
// writer turns into real time for its line.
//
// A record's message is text, or printf arguments that the facade captured
// (PrintfFormat, found in the FormatCache) and that whoever writes the record
// formats, under the writers' mutex, into the writers' message buffer.
//
// The worker's rest: once the queue runs dry it polls it, 1 us apart, for
// 50 us after its last record; then it sleeps 1 ms at a time (timed sleeps,
// which nobody has to end) until 40 ms have passed; only then does it set
// kSleeping and wait for a producer's wake-up. Before each doze it gives
// the memory of spare queue blocks back (BlockPool::Trim), which after a
// flood returns what the flood took. A producer thus makes a system
// call only for the first record after 40 ms of quiet, and an idle worker
// wakes no more once 50 ms have passed without a record. Each stage also
// ends after as many looks as fit in it, so a clock that stands still or
// steps back (a test's fake time) changes the lines' stamps and nothing else.
// While records come in short bursts, a batch that was not full is followed
// by a 4 us pause, so that the worker takes the burst in a few batches rather
// than chasing each record: every batch it takes costs the producers cache
// misses (the lines of their queues it reads and writes)
// and a write to the console.
//
// Everything that takes records from the queue and writes them (the worker, a
// Flush, a FATAL record, the teardown) holds the writers' mutex while it does,
// so one thread's records always come out in the order it logged them. A
// caller that waits for its record (Flush, FATAL) writes only while the mutex
// is free; while the worker holds it, the caller waits for the worker.
//
// The engine is created by the first call of instance() and torn down among
// the process's exit handlers: the teardown waits for the worker to finish its
// batch and then writes whatever is still queued, giving up on a console that
// takes no byte for VOG_EXIT_STALL_MS. The object itself is never destroyed,
// so a call that comes after the teardown (from a later exit handler or
// static destructor) finds a stopped engine and writes its record at once, on
// the calling thread, the way the teardown's drain does.
//
// In a child made by fork() the parent's queued records stay the parent's: the
// child starts with an empty queue of its own and a fresh worker, started by
// its first logging call (fork_handling.cpp).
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
  // The same for a message that `format` makes from the `arguments` it
  // captured (PrintfFormat::Capture), when the record is written.
  // REQUIRES: `format` lives as long as the process (FormatCache).
  void LogCaptured(VogLevel level, std::string_view tag, std::string_view file, int line,
                   const PrintfFormat& format, std::string_view arguments);
  // Asks for the cache lines that queuing the calling thread's next record
  // writes first, so that the transfers of those that the worker's core
  // holds overlap the caller's work before it queues (capturing arguments).
  // A hint: it changes nothing.
  void PrepareRecord() const noexcept;

  // Reopens the system-log connection with the facility of `type` (none for
  // a value outside 0..7) and queues the record that switches output on.
  bool SysLogEnable(SyslogType type);
  // Queues the record that switches system-log output off, then closes the
  // connection.
  void SysLogDisable();

  // Blocks until every record that the calling thread queued before the call
  // has been written.
  void Flush();

  // Whether no record of this process waits to be written.
  bool IsLogBufferEmpty() const;
  // Takes every queued record and writes each that passes the threshold to
  // the console and the system log, regardless of the quiet flag and the
  // system-log switch. Switch records are written like ordinary ones.
  void ResetLogBuffer();

  // Writes one record's console line now, on the calling thread, in turn
  // with the engine's writers.
  static void LogToStdout(const LogEvent& event);
  static void LogToSyslog(const LogEvent& event);

  VogLevel level() const noexcept { return static_cast<VogLevel>(Threshold::Get()); }
  void set_level(int32_t level) noexcept { Threshold::Set(level); }
  void set_quiet(bool quiet) noexcept { quiet_.store(quiet); }
  // At most `limit` records wait in the queue; 0 means no limit.
  void set_queue_limit(size_t limit) noexcept;
  // What a thread far ahead of the writer does from its next block of
  // records on (OverflowPolicy).
  void set_overflow_policy(OverflowPolicy overflow) noexcept {
    overflow_.store(overflow, std::memory_order_relaxed);
  }
  // Console lines go to `fd` from now on; a negative `fd` discards them.
  static void set_console_fd(int fd) noexcept;
  // Console lines written from now on carry colour, or not.
  static void set_console_color(bool on) noexcept;

  // For tests: while held, the worker takes nothing from the queue, so that
  // records stay queued for as long as a test needs them to. Once the call
  // that begins a hold returns, the worker takes no more.
  void HoldWorker(bool hold);

 private:
  class Teardown;

  // What the writers of one process share. A child made by fork() never
  // touches its parent's (a thread of the parent may have been half-way
  // through any of it, its mutex held) and makes its own.
  struct Writers {
    Writers();
    RecordQueue queue;
    // Held by whoever takes records from the queue and writes them.
    std::mutex mutex;
    // The rest is guarded by `mutex`.
    ConsoleSink console;
    // Console lines of the batch being written.
    fmt::memory_buffer console_buffer;
    // The records of the batch being written whose callers wait for them
    // (Flush, FATAL), told once the batch is out. Room for a whole batch is
    // reserved up front.
    std::vector<std::atomic<bool>*> awaited;
    // The message of the record being written, when it is formatted then.
    MessageBuffer message_buffer;
  };

  Logger();
  ~Logger() = default;

  // The process's writers; in a child after fork, its own, made now.
  Writers& OwnWriters();

  // Queues an ordinary record; a FATAL one is written before the call
  // returns.
  void LogFields(const LogEvent::Fields& fields);
  // Queues a record. A `droppable` record is dropped and counted when the
  // queue is full. Takes the slow path when the engine is stopping or has no
  // worker (in a child after fork).
  void Enqueue(const LogEvent::Fields& fields, bool droppable);
  void EnqueueSlowPath(const LogEvent::Fields& fields, bool droppable);
  // After a record was queued and AfterPut returned `word` with kSleeping or
  // kStopping: wakes the worker, or writes what is queued when the engine
  // stops (the teardown may have drained already).
  void AfterPutSlowPath(uint32_t word);
  // Queues the record with `written` set and waits until it is out, taking
  // and writing records itself whenever no other writer is at it.
  void EnqueueAndWrite(LogEvent::Fields fields);
  LogEvent::Fields SwitchRecord(std::string_view message, int line, LogKind kind) const;

  void StartWorker(Writers& writers);
  void Worker(Writers& writers);
  // The worker with nothing to take, `idle` after its last record and
  // `looks` empty looks since: polls, dozes or sleeps (see the class
  // comment), moving on by whichever of the two is further along, and counts
  // the look.
  void Rest(Writers& writers, std::chrono::steady_clock::duration idle, uint32_t& looks);
  // Sleeps until a record is queued or the engine stops.
  void WaitForWork(const Writers& writers);
  // Whether a writer has anything to do: records queued, or drops to report.
  bool HasWork(const Writers& writers) const noexcept;
  // REQUIRES: writers.mutex held; `max` at most kBatchSize. Takes up to
  // `max` records, writes them and, once the queue has run dry, reports
  // dropped records. Returns how many records it took.
  size_t TakeBatch(Writers& writers, size_t max, bool drain);
  // REQUIRES: writers.mutex held; `batch_size` at most kBatchSize. Takes and
  // writes until the queue answers empty.
  void Drain(Writers& writers, size_t batch_size);
  // REQUIRES: writers.mutex held. Writes or applies one record; `drain`
  // selects the teardown's rules.
  void Handle(Writers& writers, StampClock::Converter& times, LogEvent& event, bool drain);
  void ReportDropped(Writers& writers, StampClock::Converter& times, bool drain);
  static void WriteConsoleBuffer(Writers& writers);
  static void WriteSyslog(const LogEvent& event, std::string_view message);
  void Shutdown();
  static void ReportUnwritten(const Writers& writers);

  // Fork handling (fork_handling.cpp).
  static void BeforeFork();
  static void AfterForkInParent();
  static void AfterForkInChild();
  void UseOwnWritersInChild();

  // The engine, for the fork handlers and set_console_fd; set once the engine
  // is complete, before its worker starts.
  inline static std::atomic<Logger*> engine_{nullptr};

  // Stamps records; made before the first record.
  const StampClock clock_;
  ProducerState state_;
  // Replaced only in a child, under fork_mutex_, before kNoWorker is cleared
  // (see ProducerState::ClearNoWorker); never destroyed.
  std::unique_ptr<Writers> writers_;
  // Guards the replacement of writers_; taken by BeforeFork, so a child
  // never copies a replacement half done. Never held across output.
  std::mutex fork_mutex_;
  // Writers inherited from parents across fork(): their records are the
  // parents' to write, and their state is whatever the fork froze. Kept,
  // never touched again.
  std::vector<std::unique_ptr<Writers>> parents_writers_;

  // The settings. Relaxed wherever read on a hot path: each is one value on
  // its own, ordered with nothing else; a change reaches the worker within
  // its next batch.
  std::atomic<uint32_t> limit_{RecordQueue::kNoLimit};
  std::atomic<OverflowPolicy> overflow_{OverflowPolicy::kHoldFlooder};
  std::atomic<bool> quiet_{false};
  // Records dropped at the limit and not yet reported; added by producers,
  // reported by writers.
  std::atomic<uint64_t> dropped_{0};
  // The system-log switch: written by the writers when they take a switch
  // record and read by them for each record, under the writers' mutex. A
  // child inherits its parent's value with the fork.
  std::atomic<bool> syslog_on_{false};
  // Set by HoldWorker (a test's thread); read by the worker.
  std::atomic<bool> held_{false};
  // Set while a worker thread runs; the teardown waits for it to clear.
  std::atomic<bool> worker_running_{false};
};

}  // namespace vog

#endif  // VOG_LOGGER_LOGGER_H_
