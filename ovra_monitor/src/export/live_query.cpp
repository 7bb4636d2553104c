#include "export/live_query.h"

#include <ctime>
#include <utility>

#include "core/device_query.h"

namespace ovra::monitor {

LiveQuery::LiveQuery(const DeviceRoster& roster, std::chrono::milliseconds timeout)
    : roster_(roster), timeout_(timeout) {}

std::shared_ptr<const LiveQuery::Answer> LiveQuery::Latest() {
  std::unique_lock<std::mutex> lock(mu_);
  if (latest_ != nullptr && Clock::now() - ended_ < std::chrono::seconds(1)) return latest_;
  if (const Round running = round_.Running(); running.valid()) {
    lock.unlock();
    return running.get();
  }
  std::shared_ptr<const Answer> answer = round_.Run(lock, [this] { return Ask(); });
  latest_ = answer;
  ended_ = Clock::now();
  return answer;
}

std::shared_ptr<const LiveQuery::Answer> LiveQuery::Ask() const {
  auto answer = std::make_shared<Answer>();
  const Clock::time_point start = Clock::now();
  answer->time = std::time(nullptr);
  answer->windows = QueryDevices(roster_.Devices(), answer->time - kMinuteSeconds, answer->time,
                                 timeout_);
  answer->took = Clock::now() - start;
  return answer;
}

}  // namespace ovra::monitor
