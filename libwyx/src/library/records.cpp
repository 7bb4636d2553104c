/*
 * Converts between the library's identity and endpoint types and the fixed-size records callers
 * see.
 */
#include "library/records.h"

#include <arpa/inet.h>

#include <cstring>

namespace libwyx {

void FillDeviceId(const wire::DeviceId& id, _WyxDeviceId* record) {
  std::memcpy(record->octets, id.data(), id.size());
}

wire::DeviceId ReadDeviceId(const _WyxDeviceId& record) {
  wire::DeviceId id;
  std::memcpy(id.data(), record.octets, id.size());
  return id;
}

bool FillDeviceAddr(const Endpoint& endpoint, _WyxDeviceAddr* record) {
  in_addr address{};
  if (inet_pton(AF_INET, endpoint.host.c_str(), &address) != 1) return false;
  std::memset(record->octets, 0, sizeof(record->octets));
  // `s_addr` is already in network order, so its bytes are copied as they stand.
  std::memcpy(record->octets, &address.s_addr, 4);
  // Port 8080 is 0x1F90 and is stored as 0x1F, 0x90 on any host.
  record->octets[4] = static_cast<uint8_t>(endpoint.port >> 8);
  record->octets[5] = static_cast<uint8_t>(endpoint.port & 0xff);
  return true;
}

_WyxDevice MakeDevice(const wire::Identity& identity, const Endpoint& endpoint) {
  _WyxDevice device{};
  FillDeviceId(identity.id, &device.id);
  FillDeviceAddr(endpoint, &device.addr);
  // The record starts zeroed and its last byte is never written, so a host or name that is too
  // long is cut but stays terminated.
  std::strncpy(device.host, endpoint.host.c_str(), sizeof(device.host) - 1);
  device.port = endpoint.port;
  std::strncpy(device.name, identity.name.c_str(), sizeof(device.name) - 1);
  return device;
}

}  // namespace libwyx
