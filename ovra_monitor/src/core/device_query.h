// The monitoring query for a window of time, to one device or to many at
// once.
//
// How many devices are asked (query, plot, the exporter's scrape and probe;
// one policy for all):
// - One deadline, the time-out from the start, for everything the query
//   does: resolving host names, connecting, asking, waiting for answers and
//   for a free slot. The query returns by then however many devices are
//   dead, silent, garbling or slow.
// - Each device is asked once, one shot (QueryOnce): a fresh connection,
//   made, used and released within the query. The library is told not to
//   reconnect, and a refused connection ends that device's query as soon as
//   the refusal arrives, so dead devices cost no time-out. Nothing of a
//   device (socket, dialer, thread) outlives the query.
// - Devices are asked concurrently by a pool of threads, one device per
//   thread at a time. The pool starts small and grows while every thread is
//   busy (a silent or slow device holds its thread), up to as many as the
//   descriptor budget allows (core/descriptor_budget.h: up to 1024), so that
//   answering and refusing devices cost few threads and silent ones are
//   still asked together. Devices beyond the budget wait for a slot within
//   the same deadline; one whose turn does not come before it is reported
//   not asked. A fleet larger than the budget never runs out of descriptors.
// - No device is asked that has no time left to answer: once answers have
//   come, a device whose turn comes with less time left than the median
//   answer took is reported not asked. It would only time out, and every
//   query still in flight at the deadline must be wound down before the
//   results are out.
// - Results come in the order of the devices, one per device.
//
// The exporter's scrapes, which ask the same devices every few seconds, keep
// what they dialled from one round to the next (core/kept_connections.h):
// the same policy, a device dialled at most once a round, and the kept
// connections counted in the descriptor budget.
//
// A watch keeps its instance open and asks over it (QueryInstance), within
// the same --timeout per exchange.
#ifndef OVRA_MONITOR_SRC_CORE_DEVICE_QUERY_H_
#define OVRA_MONITOR_SRC_CORE_DEVICE_QUERY_H_

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/device_address.h"
#include "core/device_window.h"
#include "core/kept_connections.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {

// One device, one shot: resolve, connect, ask for [from, to], decode,
// release; never waits longer than `timeout` in total.
// The wrapper logs the library's refusals; the outcome and its error text say
// what went wrong: "cannot resolve HOST (reason)" or "not reachable (CODE)"
// when the device could not be asked, the code's name when it refused,
// "malformed answer (K of N bytes kept)" when the answer did not decode
// whole.
DeviceWindow QueryDevice(const DeviceAddress& device, int64_t from, int64_t to,
                         std::chrono::milliseconds timeout);
// The same query over the instance `client` already holds (a watch's
// connection, kept open): send, receive, decode, within `timeout`. `label`
// names the device in the result.
DeviceWindow QueryInstance(tallix::ovra_service::WyxClient& client, const std::string& label,
                           int64_t from, int64_t to, std::chrono::milliseconds timeout);
// Many devices, by the policy above: all within `timeout` however many they
// are; results in the order of `devices`, "not asked (no free slot before
// the time-out)" for those whose turn never came, "not asked (too little
// time left for an answer)" for those whose turn came too late.
std::vector<DeviceWindow> QueryDevices(std::span<const DeviceAddress> devices, int64_t from,
                                       int64_t to, std::chrono::milliseconds timeout);

// The same over the connections `kept` holds, dialling those it lacks and
// keeping them for the next call. REQUIRES: one call at a time per `kept`.
std::vector<DeviceWindow> QueryDevices(std::span<const DeviceAddress> devices, int64_t from,
                                       int64_t to, std::chrono::milliseconds timeout,
                                       KeptConnections& kept);

// The worst outcome of `windows` (kOk for none).
QueryOutcome WorstOutcome(std::span<const DeviceWindow> windows);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEVICE_QUERY_H_
