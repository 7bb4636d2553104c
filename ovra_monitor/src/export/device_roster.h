// The devices that a scrape asks, gathered from the command line, the
// devices file and the scan. Each source is replaced as a whole when it
// changes; scrapes take a copy.
#ifndef OVRA_MONITOR_SRC_EXPORT_DEVICE_ROSTER_H_
#define OVRA_MONITOR_SRC_EXPORT_DEVICE_ROSTER_H_

#include <mutex>
#include <vector>

#include "core/device_address.h"

namespace ovra::monitor {

class DeviceRoster {
 public:
  explicit DeviceRoster(std::vector<DeviceAddress> from_flags);

  void SetFromFile(std::vector<DeviceAddress> devices);
  void SetFromScan(std::vector<DeviceAddress> devices);

  // Command line first, then file, then scan; a label that two sources name
  // appears once, where it first appears.
  std::vector<DeviceAddress> Devices() const;

 private:
  mutable std::mutex mu_;
  const std::vector<DeviceAddress> from_flags_;
  std::vector<DeviceAddress> from_file_;
  std::vector<DeviceAddress> from_scan_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_DEVICE_ROSTER_H_
