// Where each known device identifier was learned: by asking a device for its
// identifier, or by a scan. Instances are created from it.

#ifndef LIBWYX_LIBRARY_DEVICE_DIRECTORY_H_
#define LIBWYX_LIBRARY_DEVICE_DIRECTORY_H_

#include <map>
#include <mutex>
#include <optional>

#include "library/endpoint.h"
#include "wire/identity.h"

namespace libwyx {

class DeviceDirectory {
 public:
  static DeviceDirectory& Get();

  // The latest address wins: a device that moved is found where it is now.
  // Except that Find gives a thread the address where that thread itself
  // last learned the identifier: a thread that looks a device up and then
  // creates an instance reaches that device, even when another thread found
  // another device with the same identifier in between (stand-in devices of
  // one machine on one port share it).
  void Learn(const wire::DeviceId& id, const Endpoint& endpoint);
  std::optional<Endpoint> Find(const wire::DeviceId& id) const;

 private:
  mutable std::mutex mu_;
  std::map<wire::DeviceId, Endpoint> endpoints_;
};

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_DEVICE_DIRECTORY_H_
