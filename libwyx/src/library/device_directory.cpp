#include "library/device_directory.h"

namespace libwyx {
namespace {

// What the calling thread learned itself.
std::map<wire::DeviceId, Endpoint>& ThreadEndpoints() {
  thread_local std::map<wire::DeviceId, Endpoint> endpoints;
  return endpoints;
}

}  // namespace

DeviceDirectory& DeviceDirectory::Get() {
  // Never destroyed: a scan may still be running when the process exits.
  static DeviceDirectory* const directory = new DeviceDirectory;
  return *directory;
}

void DeviceDirectory::Learn(const wire::DeviceId& id, const Endpoint& endpoint) {
  ThreadEndpoints()[id] = endpoint;
  std::lock_guard<std::mutex> lock(mu_);
  endpoints_[id] = endpoint;
}

std::optional<Endpoint> DeviceDirectory::Find(const wire::DeviceId& id) const {
  const auto& own = ThreadEndpoints();
  if (const auto it = own.find(id); it != own.end()) return it->second;
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = endpoints_.find(id);
  if (it == endpoints_.end()) return std::nullopt;
  return it->second;
}

}  // namespace libwyx
