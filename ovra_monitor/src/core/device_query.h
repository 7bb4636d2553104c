// The monitoring query for a window of time, to one device or to many at once.
#ifndef OVRA_MONITOR_SRC_CORE_DEVICE_QUERY_H_
#define OVRA_MONITOR_SRC_CORE_DEVICE_QUERY_H_

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/device_address.h"
#include "core/device_window.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {

// One device: connect, ask for [from, to], decode; never waits much longer than `timeout` in total.
// The wrapper logs the library's refusals; the outcome and its error text say
// what went wrong: "not reachable (CODE)" when the device could not be asked,
// the code's name when it refused, "malformed answer (K of N bytes kept)"
// when the answer did not decode whole.
DeviceWindow QueryDevice(const DeviceAddress& device, int64_t from, int64_t to,
                         std::chrono::milliseconds timeout);
// The same query over the instance `client` already holds (a watch's
// connection, kept open): send, receive, decode, within `timeout`. `label`
// names the device in the result.
DeviceWindow QueryInstance(tallix::ovra_service::WyxClient& client, const std::string& label,
                           int64_t from, int64_t to, std::chrono::milliseconds timeout);
// Many devices at once (concurrently); results in the order of `devices`.
std::vector<DeviceWindow> QueryDevices(std::span<const DeviceAddress> devices, int64_t from,
                                       int64_t to, std::chrono::milliseconds timeout);

// The worst outcome of `windows` (kOk for none).
QueryOutcome WorstOutcome(std::span<const DeviceWindow> windows);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEVICE_QUERY_H_
