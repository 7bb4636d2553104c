// Device identifiers: six bytes, written as text "aa:bb:cc:dd:ee:ff". A device
// that is given none derives one from its host name and port, so that devices
// on different ports of one host differ and a restarted device keeps its own.

#ifndef LIBWYX_WIRE_IDENTITY_H_
#define LIBWYX_WIRE_IDENTITY_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace libwyx::wire {

using DeviceId = std::array<uint8_t, 6>;

// The longest device name an identity answer carries.
inline constexpr size_t kMaxDeviceNameSize = 63;

// 02 (locally administered), three bytes of a hash of the host name, then
// the port, high byte first.
DeviceId DerivedDeviceId(std::string_view host_name, uint16_t port);

// DerivedDeviceId for this machine's host name.
DeviceId LocalDeviceId(uint16_t port);

std::string FormatDeviceId(const DeviceId& id);
// Six two-digit hex groups separated by ':' (either case); nothing otherwise.
std::optional<DeviceId> ParseDeviceId(std::string_view text);

struct Identity {
  DeviceId id{};
  std::string name;
};

// The payload of an identity answer: the six identifier bytes, then the name.
std::string EncodeIdentity(const Identity& identity);
// Nothing when the payload is too short or the name too long.
std::optional<Identity> DecodeIdentity(std::string_view payload);

}  // namespace libwyx::wire

#endif  // LIBWYX_WIRE_IDENTITY_H_
