#include "http/bounded_task_queue.h"

#include <utility>

namespace ovra::monitor {

BoundedTaskQueue::BoundedTaskQueue(size_t threads, size_t max_pending)
    : max_threads_(threads), max_pending_(max_pending) {
  workers_.reserve(threads);
}

BoundedTaskQueue::~BoundedTaskQueue() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  has_task_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool BoundedTaskQueue::TryPush(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    const size_t can_start = max_threads_ - workers_.size();
    if (stopping_ || tasks_.size() >= max_pending_ + idle_ + can_start) return false;
    tasks_.push_back(std::move(task));
    // A worker more only when those there are all have a task: a lane of
    // many threads costs what its busiest moment took.
    if (tasks_.size() > idle_ && can_start > 0) {
      workers_.emplace_back(&BoundedTaskQueue::Work, this);
    }
  }
  has_task_.notify_one();
  return true;
}

void BoundedTaskQueue::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mu_);
      ++idle_;
      has_task_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace ovra::monitor
