#include "core/device_identity.h"

#include <cstdio>
#include <cstring>

namespace ovra::monitor {
namespace {

template <size_t kSize>
std::string FieldText(const char (&field)[kSize]) {
  return std::string(field, strnlen(field, kSize));
}

}  // namespace

std::string FormatDeviceId(const _WyxDeviceId& id) {
  // The record is opaque: its first six bytes are the identifier, whatever
  // the library's header calls them.
  static_assert(sizeof(_WyxDeviceId) >= 6);
  const auto* octets = reinterpret_cast<const unsigned char*>(&id);
  char text[sizeof("aa:bb:cc:dd:ee:ff")];
  std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", octets[0], octets[1],
                octets[2], octets[3], octets[4], octets[5]);
  return text;
}

FoundDevice FoundDeviceOf(const _WyxDevice& device) {
  return FoundDevice{.address = DeviceAddress{FieldText(device.host), device.port},
                     .id = FormatDeviceId(device.id),
                     .name = FieldText(device.name)};
}

}  // namespace ovra::monitor
