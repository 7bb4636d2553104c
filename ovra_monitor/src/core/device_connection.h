// The monitoring exchange with one device: a window query on a connection,
// and a device's connection kept across queries.
#ifndef OVRA_MONITOR_SRC_CORE_DEVICE_CONNECTION_H_
#define OVRA_MONITOR_SRC_CORE_DEVICE_CONNECTION_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/device_address.h"
#include "core/device_window.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {

using Deadline = std::chrono::steady_clock::time_point;

// Asks `client`, connected to a device, for the window [from, to] and waits
// for the answer until `deadline`. Sets `window`'s from, to, samples, outcome
// and error: kUnreachable ("not reachable (CODE)") when the request could not
// be sent or its answer never came, which leaves the connection suspect;
// kRefused (the code's name) when the device or the library refused;
// kMalformed ("malformed answer (K of N bytes kept)") when the answer did not
// decode whole, with the samples before the fault.
void Exchange(tallix::ovra_service::WyxClient& client, int64_t from, int64_t to,
              Deadline deadline, DeviceWindow& window);

// A device's connection, made when a query needs it and kept for the next
// ones: connecting costs an identity exchange and a second dial, several
// times the query's own work. An exchange whose answer never came drops it,
// so that the next query connects anew.
class DeviceConnection {
 public:
  explicit DeviceConnection(DeviceAddress device);

  // Asks for the window [from, to] within `timeout` in total, connecting
  // first when not connected. One query at a time.
  DeviceWindow Query(int64_t from, int64_t to, std::chrono::milliseconds timeout);

  // The identifier the device gave when last connected ("aa:bb:cc:dd:ee:ff"),
  // empty before. Kept when the connection drops: it names the device, not
  // the connection.
  const std::string& device_id() const { return device_id_; }

 private:
  bool Connect(Deadline deadline, DeviceWindow& window);

  const DeviceAddress device_;
  std::unique_ptr<tallix::ovra_service::WyxClient> client_;  // null: not connected
  std::string device_id_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEVICE_CONNECTION_H_
