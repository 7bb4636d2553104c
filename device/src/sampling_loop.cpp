/*
 * Runs a timed loop on its own thread: each round has the service take a sample, reads back the
 * latest snapshot and publishes it through the server. The destructor wakes the wait and joins, so
 * a round in progress is finished first.
 */
#include "sampling_loop.h"

#include <string>

#include "logger/vog.h"
#include "monitor_protocol/routes.h"

namespace ovra_device {

SamplingLoop::SamplingLoop(MonitorService& service, DeviceServer& server,
                           std::chrono::seconds interval)
    : service_(service), server_(server), interval_(interval), thread_(&SamplingLoop::Run, this) {}

SamplingLoop::~SamplingLoop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SamplingLoop::Run() {
  // Ticks are counted from the start, so a slow round does not shift the
  // ones after it.
  auto next = std::chrono::steady_clock::now() + interval_;
  std::unique_lock<std::mutex> lock(mu_);
  while (!wake_.wait_until(lock, next, [this] { return stop_; })) {
    lock.unlock();
    SampleAndPublish();
    lock.lock();
    // With an interval of 1 s, a round due at 10 s that ends at 10.4 s is followed by one at 11 s;
    // if it ends at 12.5 s, the next is at 13.5 s.
    next += interval_;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now + interval_;  // after a stall, no burst of rounds
  }
}

void SamplingLoop::SampleAndPublish() {
  service_.SampleNow();
  const std::string snapshot = service_.LatestSnapshot();
  // Without a snapshot there is nothing to push.
  if (snapshot.empty()) return;
  if (server_.PublishTopic(monitor_protocol::kSampleTopic, monitor_protocol::kMonitorCmdGroup,
                           monitor_protocol::kMonitorCmd, snapshot) != 0 ||
      server_.PublishRouterEvent(monitor_protocol::kMonitorProt, snapshot) != 0) {
    vog::Vogger::Log(vog::WARN, "device.sampling", __FILE__, __LINE__,
                     "could not push the new sample to subscribers");
  }
}

}  // namespace ovra_device
