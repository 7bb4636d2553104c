#include "http/bounded_task_queue.h"

#include <utility>

namespace ovra::monitor {

BoundedTaskQueue::BoundedTaskQueue(size_t threads, size_t max_pending)
    : max_pending_(max_pending) {
  workers_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) workers_.emplace_back(&BoundedTaskQueue::Work, this);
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
    if (stopping_ || tasks_.size() >= max_pending_ + idle_) return false;
    tasks_.push_back(std::move(task));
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
