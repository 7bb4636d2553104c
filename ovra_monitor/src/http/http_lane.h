// A lane of the HTTP server's workers: the requests of one kind, on threads
// and a queue of their own, so that a flood of one kind (probes that wait
// for a silent device, wrong passwords that each cost a bcrypt round) waits
// behind itself alone and the other kinds keep their workers.
#ifndef OVRA_MONITOR_SRC_HTTP_HTTP_LANE_H_
#define OVRA_MONITOR_SRC_HTTP_HTTP_LANE_H_

#include <cstddef>
#include <string>
#include <utility>

#include "http/bounded_task_queue.h"

namespace ovra::monitor {

struct HttpLaneSize {
  size_t threads;
  size_t waiting;     // requests queued while every thread is busy
  std::string busy;   // the one line of the 503 answered when it is full
};

class HttpLane {
 public:
  explicit HttpLane(const HttpLaneSize& size)
      : workers_(size.threads, size.waiting), busy_(size.busy) {}

  BoundedTaskQueue& workers() { return workers_; }
  const std::string& busy() const { return busy_; }

 private:
  BoundedTaskQueue workers_;
  const std::string busy_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_HTTP_LANE_H_
