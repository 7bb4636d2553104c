/*
 * Merges three device lists on demand; mu_ covers both replacing a list and merging, so a result
 * never holds half of an update.
 */
#include "export/device_roster.h"

#include <set>
#include <string>
#include <utility>

namespace ovra::monitor {

DeviceRoster::DeviceRoster(std::vector<DeviceAddress> from_flags)
    : from_flags_(std::move(from_flags)) {}

void DeviceRoster::SetFromFile(std::vector<DeviceAddress> devices) {
  std::lock_guard<std::mutex> lock(mu_);
  from_file_ = std::move(devices);
}

void DeviceRoster::SetFromScan(std::vector<DeviceAddress> devices) {
  std::lock_guard<std::mutex> lock(mu_);
  from_scan_ = std::move(devices);
}

std::vector<DeviceAddress> DeviceRoster::Devices() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<DeviceAddress> devices;
  std::set<std::string> labels;
  for (const auto* source : {&from_flags_, &from_file_, &from_scan_}) {
    for (const DeviceAddress& device : *source) {
      // The insert succeeds only for a new label: lists {a, b}, {b, c} and {c} give a, b, c.
      if (labels.insert(device.Label()).second) devices.push_back(device);
    }
  }
  return devices;
}

}  // namespace ovra::monitor
