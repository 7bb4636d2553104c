#include "wire/event_key.h"

namespace libwyx::wire {

namespace {

// `kind`, then `name`, then the NUL that ends the key, appended into one
// string of the right capacity. (Concatenating a literal with a temporary
// string, "r" + std::to_string(prot), also makes GCC 12 at -O3 warn of an
// overlapping copy inside the standard library, -Wrestrict.)
std::string Key(char kind, std::string_view name) {
  std::string key;
  key.reserve(name.size() + 2);
  key.push_back(kind);
  key.append(name);
  key.push_back('\0');
  return key;
}

}  // namespace

std::string TopicKey(std::string_view topic) { return Key('t', topic); }

std::string RouterEventKey(uint16_t prot) {
  return Key('r', std::to_string(prot));
}

std::optional<EventParts> SplitEvent(std::string_view bytes) {
  const size_t end = bytes.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return EventParts{bytes.substr(0, end + 1), bytes.substr(end + 1)};
}

}  // namespace libwyx::wire
