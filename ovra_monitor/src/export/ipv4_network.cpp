/*
 * Parses and prints IPv4 addresses and networks and tests membership. Each parser splits its text
 * and passes the pieces down: lists at commas, networks at the slash, addresses at dots, until
 * ParseDecimal reads a number. One bad piece makes the whole result nothing.
 */
#include "export/ipv4_network.h"

#include <charconv>

namespace ovra::monitor {
namespace {

// A decimal from 0 to `max` without sign, blanks or leading zeros.
std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t max) {
  // Three digits at most, so the value cannot overflow.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

uint32_t Mask(int prefix_length) {
  // Shifting 32 bits by 32 is undefined, hence the case for 0. A length of 8 shifts by 24 and
  // gives 0xff000000.
  return prefix_length == 0 ? 0 : ~uint32_t{0} << (32 - prefix_length);
}

}  // namespace

bool Ipv4Network::Contains(uint32_t host) const {
  // Holds only while `address` has no bits past the prefix, which ParseIpv4Network checks.
  return (host & Mask(prefix_length)) == address;
}

std::string Ipv4Network::ToString() const {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff) + "/" +
         std::to_string(prefix_length);
}

std::optional<uint32_t> ParseIpv4(std::string_view text) {
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    // The fourth part takes all that is left, so "1.2.3.4.5" fails on "4.5".
    const size_t dot = part < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::optional<uint32_t> octet = ParseDecimal(text.substr(0, dot), 255);
    if (!octet) return std::nullopt;
    address = address << 8 | *octet;
    text.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  return address;
}

std::optional<Ipv4Network> ParseIpv4Network(std::string_view text) {
  const size_t slash = text.find('/');
  const std::optional<uint32_t> address = ParseIpv4(text.substr(0, slash));
  if (!address) return std::nullopt;
  Ipv4Network network{*address, 32};
  if (slash != std::string_view::npos) {
    const std::optional<uint32_t> length = ParseDecimal(text.substr(slash + 1), 32);
    if (!length) return std::nullopt;
    network.prefix_length = static_cast<int>(*length);
  }
  if ((network.address & ~Mask(network.prefix_length)) != 0) return std::nullopt;
  return network;
}

std::optional<std::vector<Ipv4Network>> ParseIpv4Networks(std::string_view text) {
  std::vector<Ipv4Network> networks;
  while (true) {
    const size_t comma = text.find(',');
    const std::optional<Ipv4Network> network = ParseIpv4Network(text.substr(0, comma));
    if (!network) return std::nullopt;
    networks.push_back(*network);
    if (comma == std::string_view::npos) return networks;
    // After a trailing comma the text is empty, and the next round fails on it.
    text.remove_prefix(comma + 1);
  }
}

}  // namespace ovra::monitor
