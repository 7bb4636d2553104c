// Samples the host once per interval on a thread of its own and pushes each
// new sample to subscribers: on the sample topic and as a router event.

#ifndef OVRA_DEVICE_SRC_SAMPLING_LOOP_H_
#define OVRA_DEVICE_SRC_SAMPLING_LOOP_H_

#include <chrono>
#include <thread>

#include "base/stop_flag.h"
#include "device_server.h"
#include "monitor/monitor_service.h"

namespace ovra_device {

class SamplingLoop {
 public:
  // Both must outlive the loop. The first sample is taken one interval after
  // the start, so that it measures CPU use over a full interval.
  SamplingLoop(MonitorService& service, DeviceServer& server, std::chrono::seconds interval);
  SamplingLoop(const SamplingLoop&) = delete;
  SamplingLoop& operator=(const SamplingLoop&) = delete;
  ~SamplingLoop();

 private:
  void Run();
  void SampleAndPublish();

  MonitorService& service_;
  DeviceServer& server_;
  const std::chrono::seconds interval_;
  ovra::StopFlag stop_;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_SAMPLING_LOOP_H_
