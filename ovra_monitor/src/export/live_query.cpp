#include "export/live_query.h"

#include <ctime>
#include <exception>
#include <utility>

#include "core/device_query.h"

namespace ovra::monitor {

LiveQuery::LiveQuery(const DeviceRoster& roster, std::chrono::milliseconds timeout)
    : roster_(roster), timeout_(timeout) {}

std::shared_ptr<const LiveQuery::Answer> LiveQuery::Latest() {
  std::unique_lock<std::mutex> lock(mu_);
  if (latest_ != nullptr && Clock::now() - ended_ < std::chrono::seconds(1)) return latest_;
  if (in_flight_.valid()) {
    const Round round = in_flight_;
    lock.unlock();
    return round.get();
  }
  std::promise<std::shared_ptr<const Answer>> promise;
  in_flight_ = promise.get_future().share();
  lock.unlock();

  std::shared_ptr<const Answer> answer;
  try {
    answer = Ask();
  } catch (...) {
    promise.set_exception(std::current_exception());
    lock.lock();
    in_flight_ = {};
    throw;
  }
  promise.set_value(answer);
  lock.lock();
  in_flight_ = {};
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
