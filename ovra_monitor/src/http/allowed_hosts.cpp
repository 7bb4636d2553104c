/*
 * Turns a comma-separated list into host and port entries and matches a request's Host value
 * against them. List and header both go through ParseEntry, so they are normalised alike and plain
 * equality can compare them. A successful Parse holds at least one entry, so it never yields the
 * empty list that allows any host.
 */
#include "http/allowed_hosts.h"

#include <algorithm>
#include <cctype>

#include "base/port_number.h"

namespace ovra::monitor {

std::optional<AllowedHosts> AllowedHosts::Parse(std::string_view text) {
  AllowedHosts allowed;
  for (;;) {
    const size_t comma = text.find(',');
    // Without a comma, npos makes substr take all that is left. A trailing comma, as in "a,",
    // leaves an empty last entry, which fails the whole list.
    const std::optional<Entry> entry = ParseEntry(text.substr(0, comma));
    if (!entry) return std::nullopt;
    allowed.entries_.push_back(*entry);
    if (comma == std::string_view::npos) return allowed;
    text.remove_prefix(comma + 1);
  }
}

std::optional<AllowedHosts::Entry> AllowedHosts::ParseEntry(std::string_view text) {
  // The port follows the last colon, unless that is inside an IPv6
  // address's brackets.
  const size_t colon = text.rfind(':');
  // "[::1]" has its last colon before the bracket, so no port; "[::1]:9400" splits into "[::1]"
  // and 9400.
  const size_t bracket = text.rfind(']');
  const bool has_port =
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  Entry entry;
  if (has_port) {
    entry.port = ParsePort(text.substr(colon + 1));
    if (!entry.port) return std::nullopt;
    text = text.substr(0, colon);
  }
  if (text.ends_with('.')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  entry.host.reserve(text.size());
  for (const char c : text) {
    entry.host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return entry;
}

bool AllowedHosts::Allows(const char* host) const {
  if (entries_.empty()) return true;
  if (host == nullptr) return false;
  const std::optional<Entry> given = ParseEntry(host);
  if (!given) return false;
  return std::any_of(entries_.begin(), entries_.end(), [&given](const Entry& entry) {
    return entry.host == given->host && (!entry.port || entry.port == given->port);
  });
}

}  // namespace ovra::monitor
