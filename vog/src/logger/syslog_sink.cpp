#include "logger/syslog_sink.h"

#include <syslog.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace vog {
namespace {

// Facilities by SyslogType value.
constexpr std::array<int, 8> kFacilities = {LOG_LOCAL4, LOG_LOCAL3, LOG_LOCAL0, LOG_LOCAL1,
                                            LOG_LOCAL2, LOG_LOCAL5, LOG_LOCAL6, LOG_LOCAL7};

// How long a fork waits for another thread to leave the system log: long
// enough for a thread preempted inside it on a loaded machine, short enough
// that a stalled system-log daemon does not stall the fork.
constexpr auto kForkWait = std::chrono::milliseconds(100);

// Held around every call into the C library's system log.
std::timed_mutex g_mutex;
// Whether BeforeFork holds g_mutex; read by the same thread after the fork.
bool g_held_across_fork = false;
// Set while a fork waits for g_mutex: other threads hold back, so that a
// thread that writes record after record does not keep the fork waiting.
// Relaxed: it is a hint; the mutex does the ordering.
std::atomic<bool> g_fork_waiting{false};
// Set in a child whose parent had a thread inside the system log at the
// fork: the C library's lock may be held for good there. Written once by the
// child's only thread before any other exists; relaxed.
std::atomic<bool> g_unusable{false};

std::unique_lock<std::timed_mutex> Lock() {
  while (g_fork_waiting.load(std::memory_order_relaxed)) std::this_thread::yield();
  return std::unique_lock<std::timed_mutex>(g_mutex);
}

}  // namespace

void SyslogSink::Open(SyslogType type) noexcept {
  if (g_unusable.load(std::memory_order_relaxed)) return;
  const std::unique_lock<std::timed_mutex> lock = Lock();
  closelog();
  if (static_cast<uint32_t>(type) < kFacilities.size()) openlog(nullptr, LOG_PID, kFacilities[type]);
}

void SyslogSink::Close() noexcept {
  if (g_unusable.load(std::memory_order_relaxed)) return;
  const std::unique_lock<std::timed_mutex> lock = Lock();
  closelog();
}

void SyslogSink::Write(int priority, const char* text) noexcept {
  if (g_unusable.load(std::memory_order_relaxed)) return;
  const std::unique_lock<std::timed_mutex> lock = Lock();
  syslog(priority, "%s", text);
}

void SyslogSink::BeforeFork() noexcept {
  g_fork_waiting.store(true, std::memory_order_relaxed);
  g_held_across_fork = g_mutex.try_lock_for(kForkWait);
}

void SyslogSink::AfterForkInParent() noexcept {
  if (g_held_across_fork) g_mutex.unlock();
  g_fork_waiting.store(false, std::memory_order_relaxed);
}

void SyslogSink::AfterForkInChild() noexcept {
  g_fork_waiting.store(false, std::memory_order_relaxed);
  if (g_held_across_fork) {
    g_mutex.unlock();
  } else {
    g_unusable.store(true, std::memory_order_relaxed);
  }
}

}  // namespace vog
