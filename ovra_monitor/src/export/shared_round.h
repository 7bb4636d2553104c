// One round of an expensive call at a time, shared: the caller that finds
// none running runs it, and callers that come while it runs take its result
// (or its exception) instead of running their own after it.
#ifndef OVRA_MONITOR_SRC_EXPORT_SHARED_ROUND_H_
#define OVRA_MONITOR_SRC_EXPORT_SHARED_ROUND_H_

#include <exception>
#include <future>
#include <mutex>
#include <utility>

namespace ovra::monitor {

// Guarded by its owner's mutex, which every call below is given locked.
template <typename T>
class SharedRound {
 public:
  // The round running, or an invalid future when none runs.
  std::shared_future<T> Running() const { return running_; }

  // REQUIRES: `lock` holds the owner's mutex; no round runs.
  // Runs `call` with the mutex released, shares what it returns or throws,
  // and returns or throws it too, with the mutex held again.
  template <typename Call>
  T Run(std::unique_lock<std::mutex>& lock, Call&& call) {
    std::promise<T> promise;
    running_ = promise.get_future().share();
    lock.unlock();
    T value;
    try {
      value = std::forward<Call>(call)();
    } catch (...) {
      promise.set_exception(std::current_exception());
      lock.lock();
      running_ = {};
      throw;
    }
    promise.set_value(value);
    lock.lock();
    running_ = {};
    return value;
  }

 private:
  std::shared_future<T> running_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_SHARED_ROUND_H_
