// Where a device is reached: a numeric IPv4 host and the device's port.

#ifndef LIBWYX_LIBRARY_ENDPOINT_H_
#define LIBWYX_LIBRARY_ENDPOINT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace libwyx {

struct Endpoint {
  std::string host;  // dotted IPv4
  uint16_t port = 0;

  std::string RequestUrl() const;
  std::string EventUrl() const;
  bool operator==(const Endpoint&) const = default;
};

// The port of a device address that names none: LIBWYX_PORT when it holds a
// usable port, else 50504.
uint16_t DefaultPort();

// Whether a device can use `port` (it also takes the port after it).
bool IsUsablePort(long port);

// "a.b.c.d[:port]" or "localhost[:port]"; nothing for anything else.
std::optional<Endpoint> ParseEndpoint(std::string_view text);

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_ENDPOINT_H_
