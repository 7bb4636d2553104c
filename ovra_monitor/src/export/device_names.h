// The names of devices by address, as the scan last reported them: the
// messaging library tells a device's name in its scan reports only. Keyed
// by the address that answered, not by the identifier the device claims,
// so that a device claiming another's identifier names itself alone.
#ifndef OVRA_MONITOR_SRC_EXPORT_DEVICE_NAMES_H_
#define OVRA_MONITOR_SRC_EXPORT_DEVICE_NAMES_H_

#include <map>
#include <mutex>
#include <string>

namespace ovra::monitor {

class DeviceNames {
 public:
  // DeviceAddress::Label() ("10.0.0.21:50504") -> name
  using ByAddress = std::map<std::string, std::string>;

  // Replaces every name known.
  void Set(ByAddress names);
  // The name of the device the scan found at `label`, or empty.
  std::string Find(const std::string& label) const;

 private:
  mutable std::mutex mu_;
  ByAddress names_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_DEVICE_NAMES_H_
