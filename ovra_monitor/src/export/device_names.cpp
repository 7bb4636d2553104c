#include "export/device_names.h"

#include <utility>

namespace ovra::monitor {

void DeviceNames::Set(ByAddress names) {
  std::lock_guard<std::mutex> lock(mu_);
  names_ = std::move(names);
}

std::string DeviceNames::Find(const std::string& label) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto found = names_.find(label);
  return found == names_.end() ? std::string() : found->second;
}

}  // namespace ovra::monitor
