/*
 * Takes an address as the user gave it to a connection instance in three steps that share one
 * deadline: resolve the host, look the device up, create the instance. Each step gets only the
 * time the earlier ones left, and the first failure returns its error text at once. When the
 * library refuses a step, the code comes from the client's GetErrno() and NotReachable puts it
 * into words.
 */
#include "core/device_dial.h"

#include <algorithm>
#include <chrono>

#include "core/device_identity.h"
#include "core/host_resolver.h"
#include "enums/errors.pb.h"
#include "monitor_protocol/error_names.h"

namespace ovra::monitor {

using tallix::ovra_service::Wyx;
using tallix::ovra_service::WyxClient;

std::string NotReachable(int32_t code) {
  const char* what = code == enums::errors::ERR_NET_TIMEOUT      ? "no answer within the time-out"
                     : code == enums::errors::ERR_NET_PKGINVALID ? "not a monitoring device"
                                                                 : "not reachable";
  return std::string(what) + " (" + monitor_protocol::ErrorCodeName(code) + ")";
}

Result<std::shared_ptr<_WyxDeviceId>> LookUpDevice(WyxClient& client,
                                                   const DeviceAddress& numeric,
                                                   Deadline deadline) {
  std::shared_ptr<_WyxDeviceId> id =
      client.GetRemoteDeviceId(numeric.Label(), RemainingMs(deadline));
  const auto* bytes = reinterpret_cast<const unsigned char*>(id.get());
  // The bytes are tested without regard to the record's fields: a single non-zero one anywhere
  // makes it count as filled in.
  if (std::all_of(bytes, bytes + sizeof(_WyxDeviceId), [](unsigned char b) { return b == 0; })) {
    return Error{NotReachable(client.GetErrno())};
  }
  return id;
}

Result<std::string> DialDevice(WyxClient& client, const DeviceAddress& device,
                               Deadline deadline, void* context) {
  const Result<std::string> ipv4 = ResolveIpv4(device.host, deadline);
  if (!ipv4.ok()) return Error{ipv4.error()};
  // The resolved address replaces the name, since LookUpDevice needs a numeric host; the port
  // stays the user's.
  Result<std::shared_ptr<_WyxDeviceId>> id =
      LookUpDevice(client, DeviceAddress{*ipv4, device.port}, deadline);
  if (!id.ok()) return Error{id.error()};
  // A step begun after the deadline would still cost a dial and the CPU of
  // its sockets, while the caller has moved on.
  if (std::chrono::steady_clock::now() >= deadline) {
    return Error{NotReachable(enums::errors::ERR_NET_TIMEOUT)};
  }
  if (client.CreateInstanceEx(*id, Wyx::TransferType::kDefault, RemainingMs(deadline),
                              context) == nullptr) {
    return Error{NotReachable(client.GetErrno())};
  }
  return FormatDeviceId(**id);
}

}  // namespace ovra::monitor
