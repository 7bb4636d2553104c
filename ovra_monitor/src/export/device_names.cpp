/*
 * Swaps the whole map under a lock and returns copies, so a found name outlives a later Set.
 */
#include "export/device_names.h"

#include <utility>

namespace ovra::monitor {

void DeviceNames::Set(ById names) {
  std::lock_guard<std::mutex> lock(mu_);
  names_ = std::move(names);
}

std::string DeviceNames::Find(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto found = names_.find(id);
  return found == names_.end() ? std::string() : found->second;
}

}  // namespace ovra::monitor
