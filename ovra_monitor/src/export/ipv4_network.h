// IPv4 networks in CIDR notation, for the list of addresses that /probe may
// ask.
#ifndef OVRA_MONITOR_SRC_EXPORT_IPV4_NETWORK_H_
#define OVRA_MONITOR_SRC_EXPORT_IPV4_NETWORK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra::monitor {

struct Ipv4Network {
  uint32_t address = 0;  // host order, the bits past the prefix zero
  int prefix_length = 0;  // 0..32

  // REQUIRES: `host` is in host order.
  bool Contains(uint32_t host) const;
  // "10.0.0.0/8"
  std::string ToString() const;
};

// Four dotted decimals in host order; nothing for anything else (no shorthand
// forms, no leading zeros, no blanks).
std::optional<uint32_t> ParseIpv4(std::string_view text);

// "A.B.C.D/N" with N from 0 to 32, or "A.B.C.D" alone for one address. Bits
// set past the prefix ("10.1.2.3/8") are refused: they suggest a typing error
// rather than the network meant.
std::optional<Ipv4Network> ParseIpv4Network(std::string_view text);

// Networks separated by commas ("10.0.0.0/8,192.168.1.0/24"). Nothing when
// any of them does not parse or the list is empty.
std::optional<std::vector<Ipv4Network>> ParseIpv4Networks(std::string_view text);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_IPV4_NETWORK_H_
