// The logging facade. Every operation is static and reaches the process-wide
// engine, which the first call creates.
//
// Records are queued on the caller's thread and written by the engine's
// worker thread, one thread's records in the order it logged them, also at
// exit. In a child made by fork() logging works as in the parent: the child
// writes only its own records, with a worker of its own that its first
// logging call starts; the parent's queued records stay the parent's. fork()
// never waits for the console, not even for a stalled one. It waits up to
// 100 ms for another thread to leave the system log; a child forked while a
// thread stayed there longer writes no system-log records.
//
// At exit the records still queued are written. When the console takes no
// byte for VOG_EXIT_STALL_MS milliseconds (default 2000) the process stops
// writing to it and exits; the system log then gets one line saying how many
// records the console did not get. A slow reader loses nothing.
//
// The caller does not format the message. Log copies the printf arguments by
// their conversions into the record (strings up to their precision, or
// whole; %m takes errno at the call) and the writer formats them: each
// conversion with snprintf of that conversion alone, so the message is byte
// for byte what printf would have made of the format at the call, cut after
// 1023 bytes (inside a multi-byte character too). Each distinct format is
// parsed once and found again by its address and its text, without a lock;
// a format whose text has changed since is formatted at once. What cannot
// be copied exactly is formatted on the caller as before: %n, positional
// arguments (%1$d), wide characters and strings (%lc, %ls), glibc's own
// length modifiers (q, Z, L with an integer), a record whose tag, file and
// arguments exceed 192 bytes, and a format beyond the first 6144 distinct
// ones. The locale in force when the record is written applies, which only
// matters to a program that changes LC_NUMERIC while logging.
//
// Each thread that logs gets a queue of its own, 64 KiB to start with, which
// grows while the thread logs faster than the worker writes and shrinks back
// to 128 KiB once the worker has caught up. What a thread that floods the
// engine is made to do is the overflow policy (OverflowPolicy), "hold" or
// "grow" in the environment variable VOG_OVERFLOW, SetOverflowPolicy after
// the start. Under the default, kHoldFlooder ("hold"), a thread whose queue
// holds more than 16384 records (4 MiB) is held back to the worker's pace:
// at the end of each 128 records it waits until the worker has brought its
// queue down to half that, so that a flood costs memory in proportion to
// the threads that flood, not to the records they log. The thread waits
// only while the worker writes: once its queue's head has stood still for
// 65536 looks (a console that takes nothing, a writer blocked), it goes on
// queueing without waiting until the head moves again, up to
// VOG_QUEUE_LIMIT. Under kNeverWait ("grow") a thread never waits for the
// worker: its queue grows up to VOG_QUEUE_LIMIT, and a flood costs memory
// in proportion to the records not yet written. The memory of
// the queues comes 2 MiB at a time, faulted in at once and backed by a huge
// page where the system allows, so that a flood does not pay a page fault
// every 16 records. The engine keeps 4 MiB of it spare for the next flood,
// of any thread; the rest goes back to the system once the worker rests.
// Once a thread has ended and its records are written, its queue goes to
// the next thread that starts logging. VOG_QUEUE_LIMIT (records, default
// 262144; 0 for none) bounds the records queued in all of them; with several
// threads logging at once they may exceed it by less than the limit itself
// (see RecordQueue::Put).
//
// A line's time is when its record was logged, not when it was written. The
// caller stamps the record with the processor's invariant time-stamp counter
// where there is one, and the writer turns the stamp into real time
// (stamp_clock.h); elsewhere the caller reads the real-time clock.
//
// A record costs its caller stores into its own thread's queue and two loads
// of a word that changes only when the worker goes to sleep or wakes: no
// read-modify-write, and no cache line that another producer writes
// (logger.h, producer_state.h). Nor does a store of the caller have to take
// its line back from the worker's cache: each record has whole cache lines
// of its own, and the worker evicts those of the records it has written, and
// the line of the queue's tail whenever it has looked at it
// (thread_queue.h), so that a caller's stores do not wait behind a line that
// another processor holds, which on a virtual machine made about one call
// in a thousand take microseconds.
//
// The caller makes no system call while the worker is awake: the worker
// polls the queue for 50 microseconds after its last record and then dozes
// in steps of 1 ms, so a record logged then is written within a
// millisecond. After 40 ms without a record it sleeps until the next one,
// whose caller wakes it (one system call); an idle process's worker thus
// never wakes on its own.
//
// No operation is async-signal-safe: Log may allocate, and takes locks when
// the engine is created or stopping, when a format is seen the first time,
// and for a FATAL record; do not call the facade from a signal handler.
#ifndef VOG_LOGGER_VOG_H_
#define VOG_LOGGER_VOG_H_

#include <cstddef>
#include <string>

#include "logger/overflow_policy.h"
#include "logger/threshold.h"
#include "logger/utils.h"

// Logs a record with the caller's file and line, as Vogger::Log does, when
// `level` passes the threshold at the call. Below it the call costs one
// load: the engine is not created and no argument is evaluated, not even
// the tag. At or above it, the record is queued and the threshold applies
// once more when it is written, as for Log. The format is checked at
// compile time as Log's is. `level` and `tag` are evaluated once.
//   VOG_LOG(vog::WARN, kTag, "device %s is down: %s", name, reason);
//   VOG_WARN(kTag, "device %s is down: %s", name, reason);
#define VOG_LOG(level, tag, format, ...)                           \
  do {                                                             \
    const ::vog::VogLevel vog_log_level = (level);                 \
    if (::vog::Threshold::Passes(vog_log_level)) {                 \
      ::vog::Vogger::Log(vog_log_level, (tag), __FILE__, __LINE__, \
                         format __VA_OPT__(, ) __VA_ARGS__);       \
    }                                                              \
  } while (false)
#define VOG_TRACE(tag, format, ...) VOG_LOG(::vog::TRACE, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define VOG_DEBUG(tag, format, ...) VOG_LOG(::vog::DEBUG, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define VOG_INFO(tag, format, ...) VOG_LOG(::vog::INFO, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define VOG_WARN(tag, format, ...) VOG_LOG(::vog::WARN, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define VOG_ERROR(tag, format, ...) VOG_LOG(::vog::ERROR, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define VOG_FATAL(tag, format, ...) VOG_LOG(::vog::FATAL, tag, format __VA_OPT__(, ) __VA_ARGS__)

namespace vog {

class Vogger {
 public:
  // The current threshold: records below it are not written.
  static VogLevel GetLevel() noexcept;
  // Sets the threshold. When the environment variable VOG_DEFAULT_LEVEL holds
  // a base-10 number (leading blanks and a sign allowed, anything after the
  // digits ignored), that number wins over `level`; a value without a number,
  // or one beyond a 32-bit int, leaves `level` in force.
  static void SetLevel(VogLevel level) noexcept;
  // While set, the worker writes nothing to the console.
  static void SetQuiet(bool quiet) noexcept;
  // Console lines written from now on go to descriptor `fd` (standard output
  // until set); a negative `fd` discards them. The descriptor stays the
  // caller's: the logger never closes it, and once the call returns it no
  // longer writes to the previous one, which the caller may then close. When
  // the process started with descriptor 1 closed, standard output means no
  // console at all: whatever took number 1 since is not the console.
  static void SetConsoleFd(int fd) noexcept;
  // Console lines written from now on carry colour (`on`) or are plain text:
  // "2024-03-05 14:07:09.042 INFO  conn:33 net.conn: link down". Until this
  // is called, lines are coloured unless the environment variable NO_COLOR
  // is set and not empty; a call overrides NO_COLOR either way. May be
  // called at any time, also before the first record.
  static void SetConsoleColor(bool on) noexcept;
  // At most `limit` records wait to be written (0: no limit). The engine
  // starts with VOG_QUEUE_LIMIT from the environment, 262144 when unset. A
  // record beyond the limit is dropped and counted; once the worker has
  // caught up it writes one WARN record, tag "vog", "dropped N records".
  static void SetQueueLimit(std::size_t limit) noexcept;
  // What a thread that logs far faster than the records are written does
  // from its next 128 records on: waits for the writer now and then
  // (kHoldFlooder), or never (kNeverWait); see above. The engine starts with
  // VOG_OVERFLOW from the environment: "grow" for kNeverWait, and
  // kHoldFlooder for "hold", any other value or none.
  static void SetOverflowPolicy(OverflowPolicy overflow) noexcept;
  // Queues the record with its message printf-style (at most 1023 bytes are
  // kept), formatted by the writer or here (see above). Never waits for a
  // stalled output; under kHoldFlooder a thread that floods the engine is
  // held to the writer's pace (see above), and a FATAL record is written
  // (console, and the system log when on) before Log returns, after what the
  // calling thread logged earlier. The threshold applies when the record is written; VOG_LOG
  // also tests it at the call. May throw std::bad_alloc or
  // std::system_error when the engine cannot be created.
  static void Log(VogLevel level, const std::string& tag, const std::string& file, int line,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));
  // The same for a tag and a file given as C strings (literals, __FILE__),
  // without making strings of them.
  static void Log(VogLevel level, const char* tag, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  // Reconnects the system log with the facility of `type` and queues the
  // switch that turns system-log output on. Always returns true.
  static bool EnableSyslog(SyslogType type) noexcept;
  // Queues the switch that turns system-log output off, then disconnects.
  // Records logged after it never reach the system log, not even those that
  // the teardown writes at exit.
  static void DisableSyslog() noexcept;
  // Blocks until every record that the calling thread logged before the call
  // has been written (console and system log).
  static void Flush();
};

}  // namespace vog

#endif  // VOG_LOGGER_VOG_H_
