// Dialling a device: from the address the user gave to a connection
// instance. The one-shot query and the follower both dial through here, so
// a name is resolved once, an attempt stays within one deadline and a
// device that cannot be reached is named in the same words everywhere.
#ifndef OVRA_MONITOR_SRC_CORE_DEVICE_DIAL_H_
#define OVRA_MONITOR_SRC_CORE_DEVICE_DIAL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "core/deadline.h"
#include "core/device_address.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {

// The library's reconnection delay that means never: longer than any query
// may take (the tools cap --timeout at an hour). A connection that is lost
// stays lost until its owner dials again.
inline constexpr int kNoReconnectDelayMs = 24 * 3600 * 1000;

// Why a device could not be reached, in words a person can act on, then
// CODE, the library's name for `code`: "no answer within the time-out
// (CODE)" for a device that took the connection and stayed silent, "not a
// monitoring device (CODE)" for a port that answered in another protocol,
// "not reachable (CODE)" for a refusal and the rest.
std::string NotReachable(int32_t code);

// The identifier of the device at `numeric` (its host a numeric IPv4
// address), asked until `deadline`; "not reachable (CODE)" when the library
// refused the lookup (the wrapper has logged it).
// REQUIRES: `client` has looked up no device but this one. The wrapper hands
// back its one record whether or not the library refused, so a record still
// zero-filled is how a refusal shows; one left by an earlier lookup of the
// same device still names it.
Result<std::shared_ptr<_WyxDeviceId>> LookUpDevice(tallix::ovra_service::WyxClient& client,
                                                   const DeviceAddress& numeric,
                                                   Deadline deadline);

// Connects `client` to the device at `device` by `deadline`: resolves its
// host (core/host_resolver.h), looks the device up and creates the client's
// instance, which hands `context` to the client's connect callback. No step
// starts after the deadline. The device's identifier ("aa:bb:cc:dd:ee:ff"),
// or why it cannot be reached: "cannot resolve HOST (reason)", or "not
// reachable (CODE)" with the code of the library's refusal
// (ERR_NET_TIMEOUT when the deadline passed before the instance was asked
// for).
// REQUIRES: `client` holds no instance and, as for LookUpDevice, has looked
// up no other device.
Result<std::string> DialDevice(tallix::ovra_service::WyxClient& client,
                               const DeviceAddress& device, Deadline deadline, void* context);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEVICE_DIAL_H_
