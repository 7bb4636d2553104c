#include "sampling_loop.h"

#include <algorithm>
#include <string>

#include "logger/vog.h"
#include "monitor_protocol/routes.h"

namespace ovra_device {

SamplingLoop::SamplingLoop(MonitorService& service, DeviceServer& server,
                           std::chrono::seconds interval)
    : service_(service), server_(server), interval_(interval), thread_(&SamplingLoop::Run, this) {}

SamplingLoop::~SamplingLoop() {
  stop_.Set();
  thread_.join();
}

void SamplingLoop::Run() {
  using Clock = std::chrono::steady_clock;
  // Ticks are counted from the start, so a slow round does not shift the
  // ones after it. The wait before a tick is at most one interval, so a
  // clock that stands still or steps back changes the samples' times, not
  // their pace.
  auto next = Clock::now() + interval_;
  while (!stop_.WaitFor(std::clamp<Clock::duration>(next - Clock::now(), Clock::duration::zero(), interval_))) {
    SampleAndPublish();
    next += interval_;
    const auto now = Clock::now();
    if (next < now) next = now + interval_;  // after a stall, no burst of rounds
  }
}

void SamplingLoop::SampleAndPublish() {
  service_.SampleNow();
  const std::string snapshot = service_.LatestSnapshot();
  if (snapshot.empty()) return;
  ovra::Result<void> pushed =
      server_.PublishTopic(monitor_protocol::kSampleTopic, monitor_protocol::kMonitorCmdGroup,
                           monitor_protocol::kMonitorCmd, snapshot);
  if (pushed.ok()) pushed = server_.PublishRouterEvent(monitor_protocol::kMonitorProt, snapshot);
  if (!pushed.ok()) {
    VOG_WARN("device.sampling", "could not push the new sample to subscribers: %s",
             pushed.error().c_str());
  }
}

}  // namespace ovra_device
