// The live instances by handle. A handle is only ever looked up, never
// dereferenced, so a stale or made-up handle is refused instead of followed.

#ifndef LIBWYX_LIBRARY_INSTANCE_TABLE_H_
#define LIBWYX_LIBRARY_INSTANCE_TABLE_H_

#include <map>
#include <memory>
#include <mutex>

#include "libwyx.h"
#include "library/instance.h"

namespace libwyx {

class InstanceTable {
 public:
  static InstanceTable& Get();

  WyxHandle Add(std::shared_ptr<Instance> instance);
  // Null for an unknown handle. The caller's copy keeps the instance alive
  // for the length of its call, even if another thread releases it.
  std::shared_ptr<Instance> Find(WyxHandle handle) const;
  // Removes and returns the instance; null for an unknown handle.
  std::shared_ptr<Instance> Remove(WyxHandle handle);

 private:
  mutable std::mutex mu_;
  std::map<WyxHandle, std::shared_ptr<Instance>> instances_;
};

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_INSTANCE_TABLE_H_
