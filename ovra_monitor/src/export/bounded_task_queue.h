// The HTTP server's connection workers: a fixed number of threads and a
// bounded queue of accepted connections. When the queue is full, the
// accepting thread waits for room, so further connections stay in the
// kernel's backlog instead of piling up in memory.
#ifndef OVRA_MONITOR_SRC_EXPORT_BOUNDED_TASK_QUEUE_H_
#define OVRA_MONITOR_SRC_EXPORT_BOUNDED_TASK_QUEUE_H_

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ovra::monitor {

class BoundedTaskQueue : public httplib::TaskQueue {
 public:
  BoundedTaskQueue(size_t threads, size_t max_pending);
  ~BoundedTaskQueue() override;

  BoundedTaskQueue(const BoundedTaskQueue&) = delete;
  BoundedTaskQueue& operator=(const BoundedTaskQueue&) = delete;

  void enqueue(std::function<void()> task) override;
  // Runs what is queued, then joins the workers.
  void shutdown() override;

 private:
  void Work();

  const size_t max_pending_;
  std::mutex mu_;
  std::condition_variable has_task_;
  std::condition_variable has_room_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_BOUNDED_TASK_QUEUE_H_
