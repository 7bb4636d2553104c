#include "http/head_deadlines.h"

#include <sys/socket.h>

namespace ovra::monitor {
namespace {

// How late past its deadline a connection may be shut down.
constexpr auto kSweepPeriod = std::chrono::milliseconds(250);

}  // namespace

HeadDeadlines::HeadDeadlines(Clock::duration limit)
    : limit_(limit), sweeper_(&HeadDeadlines::Sweep, this) {}

HeadDeadlines::~HeadDeadlines() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  stop_.notify_all();
  sweeper_.join();
}

void HeadDeadlines::Opened(const void* connection, int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  connections_[connection] = Watched{fd, Clock::now() + limit_};
}

void HeadDeadlines::HeadArrived(const void* connection) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = connections_.find(connection);
  if (it != connections_.end()) it->second.deadline = Clock::time_point::max();
}

void HeadDeadlines::Answered(const void* connection) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = connections_.find(connection);
  if (it != connections_.end()) it->second.deadline = Clock::now() + limit_;
}

void HeadDeadlines::Closed(const void* connection) {
  std::lock_guard<std::mutex> lock(mu_);
  connections_.erase(connection);
}

void HeadDeadlines::Sweep() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_.wait_for(lock, kSweepPeriod, [this] { return stopping_; })) {
    const Clock::time_point now = Clock::now();
    for (auto& [connection, watched] : connections_) {
      if (watched.deadline > now) continue;
      // The socket stays open until Closed, which waits for this lock, so
      // `fd` is still this connection's. Shutting it down wakes the server.
      shutdown(watched.fd, SHUT_RDWR);
      watched.deadline = Clock::time_point::max();
    }
  }
}

}  // namespace ovra::monitor
