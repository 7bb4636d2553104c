#include "library/instance_table.h"

namespace libwyx {

InstanceTable& InstanceTable::Get() {
  // Never destroyed: instances a program did not release keep their threads
  // until the process ends, and must not be torn down under them at exit.
  static InstanceTable* const table = new InstanceTable;
  return *table;
}

WyxHandle InstanceTable::Add(std::shared_ptr<Instance> instance) {
  // The handle is the instance's address in disguise: unique while it lives.
  const auto handle = reinterpret_cast<WyxHandle>(instance.get());
  std::lock_guard<std::mutex> lock(mu_);
  instances_.emplace(handle, std::move(instance));
  return handle;
}

std::shared_ptr<Instance> InstanceTable::Find(WyxHandle handle) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = instances_.find(handle);
  return it == instances_.end() ? nullptr : it->second;
}

std::shared_ptr<Instance> InstanceTable::Remove(WyxHandle handle) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = instances_.find(handle);
  if (it == instances_.end()) return nullptr;
  auto instance = std::move(it->second);
  instances_.erase(it);
  return instance;
}

}  // namespace libwyx
