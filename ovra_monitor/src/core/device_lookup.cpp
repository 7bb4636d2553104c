/*
 * Resolves a device's host, asks the library for the identifier at the numeric address, and
 * formats identifiers as text.
 */
#include "core/device_lookup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/host_resolver.h"

namespace ovra::monitor {

std::shared_ptr<_WyxDeviceId> LookUpDevice(tallix::ovra_service::WyxClient& client,
                                           const DeviceAddress& device, int timeout_ms) {
  // One deadline covers both steps: if resolving takes 300 of 1000 ms, the lookup gets about 700.
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const Result<std::string> ipv4 = ResolveIpv4(device.host, deadline);
  if (!ipv4.ok()) return nullptr;
  // A port of 0 stays out of the label, which leaves the library's default port in force.
  const DeviceAddress numeric{*ipv4, device.port};
  std::shared_ptr<_WyxDeviceId> id = client.GetRemoteDeviceId(numeric.Label(), RemainingMs(deadline));
  // The record stays zero-filled when the library refused.
  const auto* bytes = reinterpret_cast<const unsigned char*>(id.get());
  if (std::all_of(bytes, bytes + sizeof(_WyxDeviceId), [](unsigned char b) { return b == 0; })) {
    return nullptr;
  }
  return id;
}

std::string FormatDeviceId(const _WyxDeviceId& id) {
  // The literal's size includes its terminator: 17 characters plus 1.
  char text[sizeof("aa:bb:cc:dd:ee:ff")];
  std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", id.octets[0], id.octets[1],
                id.octets[2], id.octets[3], id.octets[4], id.octets[5]);
  return text;
}

}  // namespace ovra::monitor
