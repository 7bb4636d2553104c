/*
 * Runs a callable on a pthread of fixed stack size and joins it on destruction. The callable
 * travels as a heap pointer, which the constructor gives up only once the thread exists.
 */
#include "core/pool_thread.h"

#include <system_error>
#include <utility>

namespace ovra::monitor {
namespace {

// Owns a pthread attribute object.
class ThreadAttributes {
 public:
  ThreadAttributes() { pthread_attr_init(&attributes_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  ~ThreadAttributes() { pthread_attr_destroy(&attributes_); }
  pthread_attr_t* get() { return &attributes_; }

 private:
  pthread_attr_t attributes_;
};

}  // namespace

PoolThread::PoolThread(std::function<void()> run) {
  ThreadAttributes attributes;
  pthread_attr_setstacksize(attributes.get(), kStackBytes);
  auto owned = std::make_unique<std::function<void()>>(std::move(run));
  if (const int error = pthread_create(&thread_, attributes.get(), &PoolThread::Start, owned.get());
      error != 0) {
    // Here `owned` still frees the callable, and the destructor of the half-built object does not
    // run, so nothing is joined.
    throw std::system_error(error, std::generic_category(), "cannot start a thread");
  }
  owned.release();  // the thread owns it now
  joinable_ = true;
}

// Clearing the source's flag leaves one object to join the thread; joining twice is undefined.
PoolThread::PoolThread(PoolThread&& other) noexcept
    : thread_(other.thread_), joinable_(std::exchange(other.joinable_, false)) {}

PoolThread::~PoolThread() {
  if (joinable_) pthread_join(thread_, nullptr);
}

void* PoolThread::Start(void* run) {
  // Frees the callable and its captures before the join returns.
  const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(run));
  (*owned)();
  return nullptr;
}

}  // namespace ovra::monitor
