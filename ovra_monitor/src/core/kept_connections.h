// Connections to devices kept from one round of queries to the next, for a
// caller that asks the same devices again and again (the exporter's
// scrapes): dialling costs an identity exchange and two more connections,
// several times the query's own work.
//
// What keeping must not change of the one-shot policy (core/device_query.h):
// - A device is dialled at most once a round. A device that refuses, or
//   that cannot be reached, holds nothing between rounds; the library is
//   told never to redial a kept connection behind the caller's back.
// - A kept connection that the library reports lost, or whose exchange
//   failed for want of an answer, is dropped; so is one whose answer could
//   not be taken (malformed or too large), without a second dial. The device is then dialled
//   again in the same round when the connection was already known lost, or
//   when there is still time for an answer (the caller says): a device that
//   restarted between rounds answers the next one.
// - At most `limit` connections are kept, so that what they hold (one
//   descriptor each) stays within the descriptor budget; a device dialled
//   beyond it is asked one shot.
// - Connections of devices no longer asked go at the start of the next
//   round; all of them when the object goes.
#ifndef OVRA_MONITOR_SRC_CORE_KEPT_CONNECTIONS_H_
#define OVRA_MONITOR_SRC_CORE_KEPT_CONNECTIONS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/deadline.h"
#include "core/device_address.h"
#include "core/device_window.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {

class KeptConnections {
 public:
  explicit KeptConnections(size_t limit);
  KeptConnections(const KeptConnections&) = delete;
  KeptConnections& operator=(const KeptConnections&) = delete;
  ~KeptConnections();

  // Starts a round over `devices`; the connections of devices not among
  // them go. REQUIRES: no round is running.
  void StartRound(std::span<const DeviceAddress> devices);

  // Asks the `i`-th device of the round for [from, to] by `deadline`, over
  // its kept connection or one dialled now, as QueryOnce answers.
  // `time_for_another` tells whether a second dial after a failed kept
  // connection may still get an answer. Devices may be asked concurrently,
  // each once a round. REQUIRES: i < the round's device count.
  DeviceWindow Query(size_t i, int64_t from, int64_t to, Deadline deadline,
                     const std::function<bool()>& time_for_another);

  size_t limit() const { return limit_; }
  // How many connections are kept now.
  size_t size() const { return held_.load(); }

 private:
  struct Kept;

  // Dials `device` for `kept`; false, with the window's outcome set, when
  // it cannot be reached.
  bool Dial(const DeviceAddress& device, Deadline deadline, Kept& kept, DeviceWindow& window);
  void Drop(Kept& kept);

  const size_t limit_;
  std::atomic<size_t> held_{0};
  std::map<std::string, std::unique_ptr<Kept>> by_label_;
  // This round's devices and their entries (null for a label seen twice).
  std::vector<DeviceAddress> devices_;
  std::vector<Kept*> round_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_KEPT_CONNECTIONS_H_
