// The names of devices by identifier, as the scan last reported them: the
// messaging library tells a device's name in its scan reports only.
#ifndef OVRA_MONITOR_SRC_EXPORT_DEVICE_NAMES_H_
#define OVRA_MONITOR_SRC_EXPORT_DEVICE_NAMES_H_

#include <map>
#include <mutex>
#include <string>

namespace ovra::monitor {

class DeviceNames {
 public:
  using ById = std::map<std::string, std::string>;  // "aa:bb:cc:dd:ee:ff" -> name

  // Replaces every name known.
  void Set(ById names);
  // The name of the device with identifier `id`, or empty.
  std::string Find(const std::string& id) const;

 private:
  mutable std::mutex mu_;
  ById names_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_DEVICE_NAMES_H_
