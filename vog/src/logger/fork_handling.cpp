// The engine across fork(). A fork copies only the forking thread: whatever
// another thread was doing (writing a batch, blocked on a stalled console,
// inside the system log) is frozen half done in the child, its locks held by
// a thread that does not exist there. So nothing that output may hold is
// taken before the fork, and the fork never waits for the console: the child
// leaves its parent's writers (queue, mutex, buffers) as the fork found them
// and makes its own on its first logging call.
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "logger/console_line.h"
#include "logger/format_cache.h"
#include "logger/logger.h"
#include "logger/syslog_sink.h"

namespace vog {

// Held across the fork: fork_mutex_ (so the child never sees writers_ half
// replaced), the system log's lock (see SyslogSink), the local-time lock
// (see LocalTimeMutex) and the format cache's insertion lock (FormatCache).
// None is held while a writer waits for output.
void Logger::BeforeFork() {
  engine_.load()->fork_mutex_.lock();
  SyslogSink::BeforeFork();
  LocalTimeMutex().lock();
  FormatCache::BeforeFork();
}

void Logger::AfterForkInParent() {
  FormatCache::AfterFork();
  LocalTimeMutex().unlock();
  SyslogSink::AfterForkInParent();
  engine_.load()->fork_mutex_.unlock();
}

// The child has one thread, this one: plain resets, no locks.
void Logger::AfterForkInChild() {
  Logger& engine = *engine_.load();
  FormatCache::AfterFork();
  LocalTimeMutex().unlock();
  SyslogSink::AfterForkInChild();
  engine.state_.ResetInChild();
  engine.dropped_.store(0, std::memory_order_relaxed);
  engine.worker_running_.store(false, std::memory_order_relaxed);
  engine.fork_mutex_.unlock();
}

Logger::Writers& Logger::OwnWriters() {
  if ((state_.Load() & ProducerState::kNoWorker) != 0) UseOwnWritersInChild();
  std::lock_guard<std::mutex> lock(fork_mutex_);
  return *writers_;
}

void Logger::UseOwnWritersInChild() {
  std::lock_guard<std::mutex> lock(fork_mutex_);
  if ((state_.Load() & ProducerState::kNoWorker) == 0) return;  // another thread was first
  auto own = std::make_unique<Writers>();
  parents_writers_.push_back(std::move(writers_));
  writers_ = std::move(own);
  if ((state_.Load() & ProducerState::kStopping) == 0) StartWorker(*writers_);
  state_.ClearNoWorker();
}

}  // namespace vog
