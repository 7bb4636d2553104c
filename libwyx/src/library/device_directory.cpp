#include "library/device_directory.h"

namespace libwyx {

DeviceDirectory& DeviceDirectory::Get() {
  // Never destroyed: a scan may still be running when the process exits.
  static DeviceDirectory* const directory = new DeviceDirectory;
  return *directory;
}

void DeviceDirectory::Learn(const wire::DeviceId& id, const Endpoint& endpoint) {
  std::lock_guard<std::mutex> lock(mu_);
  endpoints_[id] = endpoint;
}

std::optional<Endpoint> DeviceDirectory::Find(const wire::DeviceId& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = endpoints_.find(id);
  if (it == endpoints_.end()) return std::nullopt;
  return it->second;
}

}  // namespace libwyx
