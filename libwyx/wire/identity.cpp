/*
 * Derives, prints and parses six-byte device identifiers, and packs an identifier and a name into
 * an identity payload. The payload has no length field, so decoding takes everything after the
 * identifier as the name.
 */
#include "wire/identity.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

namespace libwyx::wire {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

DeviceId DerivedDeviceId(std::string_view host_name, uint16_t port) {
  uint32_t hash = 2166136261u;  // 32-bit FNV-1a
  for (char c : host_name) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  // Keeps the low 24 bits of the hash; port 50504 (0xc548) makes the identifier end in c5:48.
  return {0x02,
          static_cast<uint8_t>(hash >> 16),
          static_cast<uint8_t>(hash >> 8),
          static_cast<uint8_t>(hash),
          static_cast<uint8_t>(port >> 8),
          static_cast<uint8_t>(port)};
}

DeviceId LocalDeviceId(uint16_t port) {
  char host[HOST_NAME_MAX + 1] = {};
  // The array's last byte is never offered to gethostname, so a name that fills the rest stays
  // terminated. On failure the name is empty and only the port tells identifiers apart.
  if (gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
  return DerivedDeviceId(host, port);
}

std::string FormatDeviceId(const DeviceId& id) {
  char text[18];
  std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", id[0], id[1], id[2],
                id[3], id[4], id[5]);
  return text;
}

std::optional<DeviceId> ParseDeviceId(std::string_view text) {
  if (text.size() != 17) return std::nullopt;
  DeviceId id{};
  for (size_t i = 0; i < id.size(); ++i) {
    const int high = HexDigit(text[3 * i]);
    const int low = HexDigit(text[3 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // No colon follows the last group: for i = 5 the index would be 17, past the end.
    if (i + 1 < id.size() && text[3 * i + 2] != ':') return std::nullopt;
    id[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return id;
}

std::string EncodeIdentity(const Identity& identity) {
  std::string payload(identity.id.begin(), identity.id.end());
  // Cuts a longer name to the limit, since DecodeIdentity refuses a payload that exceeds it.
  payload.append(identity.name, 0, kMaxDeviceNameSize);
  return payload;
}

std::optional<Identity> DecodeIdentity(std::string_view payload) {
  Identity identity;
  if (payload.size() < identity.id.size() ||
      payload.size() > identity.id.size() + kMaxDeviceNameSize) {
    return std::nullopt;
  }
  for (size_t i = 0; i < identity.id.size(); ++i) {
    identity.id[i] = static_cast<uint8_t>(payload[i]);
  }
  identity.name.assign(payload.substr(identity.id.size()));
  return identity;
}

}  // namespace libwyx::wire
