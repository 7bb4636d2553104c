// What the live page shows: every device's last minute, asked of the devices
// themselves (the exporter keeps no history of its own). However many pages
// poll, the devices are asked at most once a second: pages that ask meanwhile
// share the last answer.
#ifndef OVRA_MONITOR_SRC_EXPORT_LIVE_QUERY_H_
#define OVRA_MONITOR_SRC_EXPORT_LIVE_QUERY_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/device_window.h"
#include "export/device_roster.h"

namespace ovra::monitor {

class LiveQuery {
 public:
  // How far back each query asks: the page's sparklines.
  static constexpr int64_t kMinuteSeconds = 60;

  struct Answer {
    int64_t time = 0;  // when it was asked, epoch seconds
    std::chrono::nanoseconds took{};
    std::vector<DeviceWindow> windows;  // in the roster's order
  };

  LiveQuery(const DeviceRoster& roster, std::chrono::milliseconds timeout);

  // The answer at most a second old; waits (about the time-out at most)
  // for a new one otherwise.
  std::shared_ptr<const Answer> Latest();

 private:
  using Clock = std::chrono::steady_clock;

  const DeviceRoster& roster_;
  const std::chrono::milliseconds timeout_;
  // Held while asking, so that concurrent pages wait for one query.
  std::mutex mu_;
  std::shared_ptr<const Answer> latest_;
  Clock::time_point asked_{};
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_LIVE_QUERY_H_
