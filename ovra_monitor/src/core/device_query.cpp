#include "core/device_query.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/device_connection.h"

namespace ovra::monitor {
namespace {

using Clock = std::chrono::steady_clock;

// At most this many queries run at once; the rest wait for a free thread and
// then have what is left of the shared time. A thread waiting on a dead
// device costs little but a stack and a connection's sockets.
constexpr size_t kMaxParallelQueries = 256;

}  // namespace

DeviceWindow QueryDevice(const DeviceAddress& device, int64_t from, int64_t to,
                         std::chrono::milliseconds timeout) {
  return DeviceConnection(device).Query(from, to, timeout);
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
  // One deadline for all: however many devices wait for a free thread, the
  // whole query takes about one time-out.
  const auto deadline = Clock::now() + timeout;
  std::vector<DeviceWindow> windows(devices.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < devices.size(); i = next++) {
      using std::chrono::milliseconds;
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      windows[i] = QueryDevice(devices[i], from, to, std::max(left, milliseconds(1)));
    }
  };
  std::vector<std::jthread> threads(std::min(devices.size(), kMaxParallelQueries));
  for (auto& thread : threads) thread = std::jthread(work);
  return windows;
}

QueryOutcome WorstOutcome(std::span<const DeviceWindow> windows) {
  QueryOutcome worst = QueryOutcome::kOk;
  for (const DeviceWindow& window : windows) worst = std::max(worst, window.outcome);
  return worst;
}

}  // namespace ovra::monitor
