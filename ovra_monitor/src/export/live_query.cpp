/*
 * Answers requests for the live data from a kept rendered text, a query already under way, or a
 * new one, tried in that order. The mutex guards the kept answer, its end time and the round that
 * requests share.
 */
#include "export/live_query.h"

#include <ctime>
#include <utility>

#include "core/device_query.h"
#include "export/live_page.h"

namespace ovra::monitor {

LiveQuery::LiveQuery(const DeviceRoster& roster, const DeviceNames& names,
                     std::chrono::milliseconds timeout, std::optional<int64_t> stale_after)
    : roster_(roster), names_(names), timeout_(timeout), stale_after_(stale_after) {}

std::shared_ptr<const std::string> LiveQuery::Latest() {
  std::unique_lock<std::mutex> lock(mu_);
  if (latest_ != nullptr && Clock::now() - ended_ < std::chrono::seconds(1)) return latest_;
  if (const auto running = round_.Running(); running.valid()) {
    // The wait is done without the lock, which would otherwise be held for as long as the query
    // runs.
    lock.unlock();
    return running.get();
  }
  Answer answer = round_.Run(lock, [this] { return Ask(); });
  // If the query throws, neither field is touched, so the previous answer keeps its old end time.
  latest_ = answer;
  ended_ = Clock::now();
  return answer;
}

LiveQuery::Answer LiveQuery::Ask() const {
  LiveDevices devices;
  const Clock::time_point start = Clock::now();
  devices.time = std::time(nullptr);
  devices.windows = QueryDevices(roster_.Devices(), devices.time - kLiveMinuteSeconds,
                                 devices.time, timeout_);
  devices.took = Clock::now() - start;
  devices.names.reserve(devices.windows.size());
  for (const DeviceWindow& window : devices.windows) {
    devices.names.push_back(names_.Find(window.device));
  }
  devices.stale_after = stale_after_;
  return std::make_shared<const std::string>(DevicesJson(devices));
}

}  // namespace ovra::monitor
