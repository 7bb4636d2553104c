// How long the devices of one fleet query take to answer, so that the query
// starts no device it has no time left to hear.
#ifndef OVRA_MONITOR_SRC_CORE_ANSWER_TIMES_H_
#define OVRA_MONITOR_SRC_CORE_ANSWER_TIMES_H_

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace ovra::monitor {

// Thread-safe.
class AnswerTimes {
 public:
  // A device that answered (samples, a refusal or a garbled answer) after
  // `took`. Devices that never answered say nothing of how long an answer
  // takes, and must not be added.
  void Add(std::chrono::nanoseconds took);

  // The median of the answers so far, none before the first: what a query
  // started now will likely take on this network and this machine.
  std::optional<std::chrono::nanoseconds> Typical() const;

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::chrono::nanoseconds> times_;  // reordered by Typical
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_ANSWER_TIMES_H_
