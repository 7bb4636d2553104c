#include "core/device_query.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/answer_times.h"
#include "core/cpu_pressure.h"
#include "core/descriptor_budget.h"
#include "core/device_connection.h"
#include "core/pool_thread.h"

namespace ovra::monitor {
namespace {

using Clock = std::chrono::steady_clock;

// A device that was not asked, for `why`.
DeviceWindow NotAsked(const DeviceAddress& device, int64_t from, int64_t to, const char* why) {
  DeviceWindow window;
  window.device = device.Label();
  window.from = from;
  window.to = to;
  window.outcome = QueryOutcome::kUnreachable;
  window.error = std::string("not asked (") + why + ")";
  return window;
}

// Too little time to ask a device in. The library counts its time-outs in
// whole milliseconds and may end a wait up to a millisecond before the
// deadline at each of two steps; the devices whose turn came then would each
// be asked for a millisecond, time out and pass their slot on to the next,
// in a burst at the deadline of queries beyond the slots.
constexpr auto kTooShortToAsk = std::chrono::milliseconds(2);

// Why a device whose turn comes now is not asked, or nullptr to ask it. It
// is asked while an answer may still come: there is time left, and no less
// than answers have been taking. A query started later would only time out,
// and winding it down at the deadline would hold up everyone's results.
const char* ReasonNotToAsk(Deadline deadline, const AnswerTimes& answers) {
  const auto left = deadline - Clock::now();
  if (left < kTooShortToAsk) return "no free slot before the time-out";
  const std::optional<std::chrono::nanoseconds> typical = answers.Typical();
  if (typical.has_value() && left < *typical) return "too little time left for an answer";
  return nullptr;
}

// Runs `ask` once for each device index on a pool of threads that grows
// while every thread is busy, up to the slots allowed. Answering and
// refusing devices take a few threads very little time each; only devices
// that hold a thread (silent, slow) make the pool grow, so a thread costs
// its creation only where it buys concurrency. Nor does it grow while its
// threads already crowd the processors (many devices answering at once): a
// thread more would only queue for a processor, and every query still in
// flight at the deadline has to be wound down before the results are out.
class FleetQuery {
 public:
  FleetQuery(size_t count, Deadline deadline, std::function<void(size_t)> ask)
      : count_(count), deadline_(deadline), ask_(std::move(ask)) {}

  // Returns once every device has been asked or reported not asked; the
  // threads are joined by then. Throws std::system_error when not even one
  // thread can be started.
  void Run(size_t slots) {
    std::vector<PoolThread> threads;
    CpuPressure pressure;
    std::unique_lock<std::mutex> lock(mu_);
    while (next_ < count_) {
      if (busy_ == threads.size() && threads.size() < slots &&
          (threads.empty() || pressure.HasRoom())) {
        const size_t more = std::min({kGrowth, slots - threads.size(), count_ - next_});
        try {
          for (size_t i = 0; i < more; ++i) threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
          // Out of threads: go on with those there are, if any.
          if (threads.empty()) throw;
          slots = threads.size();
        }
      }
      // Past the deadline the threads only mark what is left, quickly.
      if (Clock::now() >= deadline_ && !threads.empty()) break;
      progress_.wait_for(lock, kGrowthInterval);
    }
    lock.unlock();
  }

 private:
  // How many threads the pool gains at a time, and how soon it looks again.
  static constexpr size_t kGrowth = 32;
  static constexpr auto kGrowthInterval = std::chrono::milliseconds(2);

  void Work() {
    std::unique_lock<std::mutex> lock(mu_);
    while (next_ < count_) {
      const size_t i = next_++;
      ++busy_;
      lock.unlock();
      ask_(i);
      lock.lock();
      --busy_;
      progress_.notify_one();
    }
  }

  const size_t count_;
  const Deadline deadline_;
  const std::function<void(size_t)> ask_;
  std::mutex mu_;
  std::condition_variable progress_;
  size_t next_ = 0;  // the next device to ask
  size_t busy_ = 0;  // threads asking a device now
};

// Asks every device by `ask` on a FleetQuery of up to `slots` threads, by
// the policy of device_query.h: results in the order of `devices`, those
// whose turn comes too late reported not asked.
std::vector<DeviceWindow> AskDevices(
    std::span<const DeviceAddress> devices, int64_t from, int64_t to,
    std::chrono::milliseconds timeout, size_t slots,
    const std::function<DeviceWindow(size_t, Deadline, const AnswerTimes&)>& ask) {
  const Deadline deadline = Clock::now() + timeout;
  std::vector<DeviceWindow> windows(devices.size());
  AnswerTimes answers;
  FleetQuery(devices.size(), deadline, [&](size_t i) {
    if (const char* why = ReasonNotToAsk(deadline, answers); why != nullptr) {
      windows[i] = NotAsked(devices[i], from, to, why);
      return;
    }
    windows[i] = ask(i, deadline, answers);
    // A device that answered at all tells how long answers take; one that
    // never did only how long the wait was.
    if (windows[i].outcome != QueryOutcome::kUnreachable) answers.Add(windows[i].duration);
  }).Run(slots);
  return windows;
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
  return AskDevices(devices, from, to, timeout, QuerySlots(),
                    [&](size_t i, Deadline deadline, const AnswerTimes&) {
                      return QueryOnce(devices[i], from, to, deadline);
                    });
}

std::vector<DeviceWindow> QueryDevices(std::span<const DeviceAddress> devices, int64_t from,
                                       int64_t to, std::chrono::milliseconds timeout,
                                       KeptConnections& kept) {
  kept.StartRound(devices);
  // Every device dialled this round may end up kept.
  const size_t slots = QuerySlots(std::min(devices.size(), kept.limit()));
  return AskDevices(devices, from, to, timeout, slots,
                    [&](size_t i, Deadline deadline, const AnswerTimes& answers) {
                      return kept.Query(i, from, to, deadline, [&] {
                        return ReasonNotToAsk(deadline, answers) == nullptr;
                      });
                    });
}

QueryOutcome WorstOutcome(std::span<const DeviceWindow> windows) {
  QueryOutcome worst = QueryOutcome::kOk;
  for (const DeviceWindow& window : windows) worst = std::max(worst, window.outcome);
  return worst;
}

}  // namespace ovra::monitor
