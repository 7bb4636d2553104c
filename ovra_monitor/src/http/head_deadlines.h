// A hard limit on the time a connection takes to send a request head. The
// HTTP library's own time-out counts idle time only, so a client sending a
// byte a second would hold its connection for ever; here each connection
// has until a deadline, from its start or from its last answer, to deliver
// a whole request head, and a sweeping thread shuts down the socket of one
// that misses it (the library then closes the connection as it would for
// any peer that went away).
#ifndef OVRA_MONITOR_SRC_HTTP_HEAD_DEADLINES_H_
#define OVRA_MONITOR_SRC_HTTP_HEAD_DEADLINES_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace ovra::monitor {

class HeadDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  explicit HeadDeadlines(Clock::duration limit);
  // Stops the sweeping thread.
  ~HeadDeadlines();

  HeadDeadlines(const HeadDeadlines&) = delete;
  HeadDeadlines& operator=(const HeadDeadlines&) = delete;

  // A connection opened on socket `fd`; its first head is due within the
  // limit. `connection` is any key unique while the connection lives.
  // REQUIRES: Closed(connection) is called before `fd` is closed.
  void Opened(const void* connection, int fd);
  // Its request head arrived whole: no deadline while it is served.
  void HeadArrived(const void* connection);
  // Its answer went out: the next head is due within the limit.
  void Answered(const void* connection);
  void Closed(const void* connection);

 private:
  struct Watched {
    int fd;
    Clock::time_point deadline;  // max(): none
  };

  void Sweep();

  const Clock::duration limit_;
  std::mutex mu_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::unordered_map<const void*, Watched> connections_;
  std::thread sweeper_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_HEAD_DEADLINES_H_
