/*
 * Keeps the last answer of all devices and hands it out as a shared, read-only object while it is
 * fresh.
 */
#include "export/live_query.h"

#include <ctime>

#include "core/device_query.h"

namespace ovra::monitor {

LiveQuery::LiveQuery(const DeviceRoster& roster, std::chrono::milliseconds timeout)
    : roster_(roster), timeout_(timeout) {}

std::shared_ptr<const LiveQuery::Answer> LiveQuery::Latest() {
  std::lock_guard<std::mutex> lock(mu_);
  if (latest_ != nullptr && Clock::now() - asked_ < std::chrono::seconds(1)) return latest_;
  auto answer = std::make_shared<Answer>();
  // The steady clock measures age and duration, unmoved by wall clock changes; the samples' range
  // needs epoch time.
  asked_ = Clock::now();
  answer->time = std::time(nullptr);
  answer->windows = QueryDevices(roster_.Devices(), answer->time - kMinuteSeconds, answer->time,
                                 timeout_);
  answer->took = Clock::now() - asked_;
  latest_ = std::move(answer);
  return latest_;
}

}  // namespace ovra::monitor
