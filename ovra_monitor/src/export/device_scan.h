// Keeps the roster's scanned devices up to date. The messaging library's scan
// reports each device once per scan run, so the scan is restarted every
// period: a device shows up as soon as a sweep finds it, and goes again once
// a whole run has passed without it.
#ifndef OVRA_MONITOR_SRC_EXPORT_DEVICE_SCAN_H_
#define OVRA_MONITOR_SRC_EXPORT_DEVICE_SCAN_H_

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/device_identity.h"
#include "export/device_names.h"
#include "export/device_roster.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {

class DeviceScan {
 public:
  // Keeps `roster`'s scanned devices and `names` up to date.
  DeviceScan(DeviceRoster& roster, DeviceNames& names, std::chrono::milliseconds period);
  // Destruction stops the scan; no report arrives after it.

  DeviceScan(const DeviceScan&) = delete;
  DeviceScan& operator=(const DeviceScan&) = delete;

 private:
  using Found = std::map<std::string, FoundDevice>;  // by label

  static void OnDevice(_WyxDevice device, void* self);
  void Add(FoundDevice device);
  static std::string Named(const std::string& label, const FoundDevice& device);
  // Hands the roster what the last complete run and the current one found.
  void Publish();
  void Run(std::stop_token stop);

  DeviceRoster& roster_;
  DeviceNames& names_;
  const std::chrono::milliseconds period_;
  tallix::ovra_service::WyxClient client_;
  std::mutex mu_;
  std::condition_variable_any wake_;
  Found last_run_;
  Found this_run_;
  std::jthread thread_;  // last: started once everything else is there
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_DEVICE_SCAN_H_
