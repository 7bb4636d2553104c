#include "core/device_query.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/descriptor_budget.h"
#include "core/device_connection.h"

namespace ovra::monitor {
namespace {

using Clock = std::chrono::steady_clock;

// A device whose turn never came: every slot stayed busy until the deadline.
DeviceWindow NotAsked(const DeviceAddress& device, int64_t from, int64_t to) {
  DeviceWindow window;
  window.device = device.Label();
  window.from = from;
  window.to = to;
  window.outcome = QueryOutcome::kUnreachable;
  window.error = "not asked (no free slot before the time-out)";
  return window;
}

}  // namespace

DeviceWindow QueryDevice(const DeviceAddress& device, int64_t from, int64_t to,
                         std::chrono::milliseconds timeout) {
  return QueryOnce(device, from, to, Clock::now() + timeout);
}

DeviceWindow QueryInstance(tallix::ovra_service::WyxClient& client, const std::string& label,
                           int64_t from, int64_t to, std::chrono::milliseconds timeout) {
  const auto started = Clock::now();
  DeviceWindow window;
  window.device = label;
  Exchange(client, from, to, started + timeout, window);
  window.duration = Clock::now() - started;
  return window;
}

std::vector<DeviceWindow> QueryDevices(std::span<const DeviceAddress> devices, int64_t from,
                                       int64_t to, std::chrono::milliseconds timeout) {
  const Deadline deadline = Clock::now() + timeout;
  std::vector<DeviceWindow> windows(devices.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < devices.size(); i = next++) {
      windows[i] = Clock::now() < deadline ? QueryOnce(devices[i], from, to, deadline)
                                           : NotAsked(devices[i], from, to);
    }
  };
  // The threads end with the last device, and are joined here: nothing of
  // the query runs on once it has returned.
  std::vector<std::jthread> slots(std::min(devices.size(), QuerySlots()));
  for (auto& slot : slots) slot = std::jthread(work);
  return windows;
}

QueryOutcome WorstOutcome(std::span<const DeviceWindow> windows) {
  QueryOutcome worst = QueryOutcome::kOk;
  for (const DeviceWindow& window : windows) worst = std::max(worst, window.outcome);
  return worst;
}

}  // namespace ovra::monitor
