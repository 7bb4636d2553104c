// A thread of the query pool: joined when destroyed, with a small stack.
//
// A pool asks up to a thousand devices at once, each on a thread of its own,
// and all of them end together at the deadline. With the default 8 MiB
// stack every ending thread unmaps its stack, which on a busy machine costs
// each of them a round of TLB shootdowns; with a small stack, the C library
// keeps the stacks of ended threads for the next ones. A query needs little
// stack: decoding an answer is bounded by the message's nesting.
#ifndef OVRA_MONITOR_SRC_CORE_POOL_THREAD_H_
#define OVRA_MONITOR_SRC_CORE_POOL_THREAD_H_

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace ovra::monitor {

class PoolThread {
 public:
  static constexpr size_t kStackBytes = 256 * 1024;

  // Starts `run` on a new thread. Throws std::system_error when no thread
  // can be started.
  explicit PoolThread(std::function<void()> run);
  PoolThread(const PoolThread&) = delete;
  PoolThread& operator=(const PoolThread&) = delete;
  PoolThread(PoolThread&& other) noexcept;
  PoolThread& operator=(PoolThread&&) = delete;
  // Joins the thread.
  ~PoolThread();

 private:
  static void* Start(void* run);

  pthread_t thread_{};
  bool joinable_ = false;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_POOL_THREAD_H_
