// Asking a device for its identifier, the step before a connection instance.
#ifndef OVRA_MONITOR_SRC_CORE_DEVICE_LOOKUP_H_
#define OVRA_MONITOR_SRC_CORE_DEVICE_LOOKUP_H_

#include <memory>
#include <string>

#include "core/device_address.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {

// The identifier of the device at `device`, within `timeout_ms` in all, or
// null when its host name did not resolve to an IPv4 address
// (core/host_resolver.h) or the lookup was refused (the wrapper has logged
// it; client.GetErrno() says why). `client`
// must be one that has not looked up another device before: its fresh
// record is how a refusal shows, as the wrapper returns it either way.
std::shared_ptr<_WyxDeviceId> LookUpDevice(tallix::ovra_service::WyxClient& client,
                                           const DeviceAddress& device, int timeout_ms);

// The identifier as devices show it: "aa:bb:cc:dd:ee:ff".
std::string FormatDeviceId(const _WyxDeviceId& id);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEVICE_LOOKUP_H_
