#include "transport/socket_closer.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace libwyx {
namespace {

// How long the exit handler waits for pending closes.
constexpr auto kExitGrace = std::chrono::seconds(3);

// Threads that close. An nng_close costs little CPU but waits for nng's own
// threads (the reaper, the aio workers) several times over; on a busy machine
// one closing thread falls behind a query of many devices, and the backlog
// then holds up the process's exit. Several closes wait side by side.
constexpr int kClosingThreads = 8;

class SocketCloser {
 public:
  // Never destroyed: static destructors that run late at exit may still hand
  // sockets over, and a close stuck in nng keeps its thread in here for good.
  static SocketCloser& Get() {
    alignas(SocketCloser) static unsigned char storage[sizeof(SocketCloser)];
    static SocketCloser* const closer = ::new (static_cast<void*>(storage)) SocketCloser();
    return *closer;
  }

  void Close(nng_socket socket) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back(socket);
    }
    work_.notify_one();
  }

 private:
  SocketCloser() {
    for (int i = 0; i < kClosingThreads; ++i) {
      try {
        std::thread(&SocketCloser::Run, this).detach();
      } catch (const std::system_error&) {
        // Out of threads: the ones started will do, but not none.
        if (i == 0) throw;
        break;
      }
    }
    std::atexit([] { Get().WaitUntilIdle(kExitGrace); });
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !pending_.empty(); });
      const nng_socket socket = pending_.front();
      pending_.pop_front();
      ++closing_;
      lock.unlock();
      nng_close(socket);
      lock.lock();
      --closing_;
      if (pending_.empty() && closing_ == 0) idle_.notify_all();
    }
  }

  void WaitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait_for(lock, limit, [this] { return pending_.empty() && closing_ == 0; });
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::deque<nng_socket> pending_;
  int closing_ = 0;  // closes running now
};

}  // namespace

void CloseSocketLater(nng_socket socket) noexcept {
  try {
    SocketCloser::Get().Close(socket);
  } catch (...) {
    // No closing thread (it could not be started) or no memory to queue the
    // socket: close it here rather than leak it or throw out of an owner's
    // destructor.
    nng_close(socket);
  }
}

}  // namespace libwyx
