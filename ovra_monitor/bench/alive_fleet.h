// Devices served in a benchmark's own process on loopback addresses of
// their own, 127.N.x.y, all on one port: each answers every window query
// with two samples of each kind at the window's end, so that any window
// holds them.
#ifndef OVRA_MONITOR_BENCH_ALIVE_FLEET_H_
#define OVRA_MONITOR_BENCH_ALIVE_FLEET_H_

#include <memory>
#include <string>
#include <vector>

#include "device_server.h"

namespace ovra::monitor::bench {

// The address of the `i`-th device of network `network` (1 to 255):
// 127.network.(i / 250).(1 + i % 250).
std::string FleetHost(int network, int i);

class AliveFleet {
 public:
  // Throws std::runtime_error when a device cannot serve.
  AliveFleet(int count, int network);
  // "host:port" of each device.
  const std::vector<std::string>& addresses() const { return addresses_; }

 private:
  std::vector<std::unique_ptr<ovra_device::DeviceServer>> servers_;
  std::vector<std::string> addresses_;
};

}  // namespace ovra::monitor::bench

#endif  // OVRA_MONITOR_BENCH_ALIVE_FLEET_H_
