// The HTTP server's workers: up to a fixed number of threads, started as the
// tasks need them and kept, and a bounded queue of requests waiting for one.
// The server's event loop must never wait, so a full queue refuses the task
// at once and the caller answers "busy".
#ifndef OVRA_MONITOR_SRC_HTTP_BOUNDED_TASK_QUEUE_H_
#define OVRA_MONITOR_SRC_HTTP_BOUNDED_TASK_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ovra::monitor {

class BoundedTaskQueue {
 public:
  BoundedTaskQueue(size_t threads, size_t max_pending);
  // Runs what is queued, then joins the workers.
  ~BoundedTaskQueue();

  BoundedTaskQueue(const BoundedTaskQueue&) = delete;
  BoundedTaskQueue& operator=(const BoundedTaskQueue&) = delete;

  // Queues `task` for a worker; false, without running it, when every
  // worker is busy and `max_pending` tasks already wait. With `max_pending`
  // 0, a task is taken only when a worker is free to run it at once.
  bool TryPush(std::function<void()> task);

 private:
  void Work();

  const size_t max_threads_;
  const size_t max_pending_;
  std::mutex mu_;
  std::condition_variable has_task_;
  std::deque<std::function<void()>> tasks_;
  size_t idle_ = 0;  // workers waiting for a task
  bool stopping_ = false;
  std::vector<std::thread> workers_;  // grows under mu_ until stopping_
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_BOUNDED_TASK_QUEUE_H_
