// One device's kept connection for the scrapes. Connecting costs an identity
// exchange and a second dial on top of the query itself, several times the
// query's own work; so the connection is made once and kept, and made anew
// only after an exchange on it failed.
#ifndef OVRA_MONITOR_SRC_EXPORT_DEVICE_LINK_H_
#define OVRA_MONITOR_SRC_EXPORT_DEVICE_LINK_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/device_address.h"
#include "core/device_window.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {

class DeviceLink {
 public:
  explicit DeviceLink(DeviceAddress device);

  // Asks for the window [from, to] within `timeout` in total, connecting
  // first when there is no connection. The window holds the newest sample
  // of each kind, which is all a scrape shows, or why there is none. One
  // query at a time.
  DeviceWindow Query(int64_t from, int64_t to, std::chrono::milliseconds timeout);

 private:
  using Clock = std::chrono::steady_clock;

  // What is left of the time until `deadline`, in the library's
  // milliseconds; at least 1, as 0 would not wait at all and a negative
  // time-out would wait without limit.
  static int RemainingMs(Clock::time_point deadline);

  bool Connect(Clock::time_point deadline, DeviceWindow& window);
  void Exchange(Clock::time_point deadline, DeviceWindow& window);

  const DeviceAddress device_;
  std::unique_ptr<tallix::ovra_service::WyxClient> client_;  // null: not connected
  std::vector<char> answer_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_DEVICE_LINK_H_
