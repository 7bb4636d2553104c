/*
 * Builds the NUL-terminated keys that lead pushed events and cuts a received event back into key
 * and frame.
 */
#include "wire/event_key.h"

namespace libwyx::wire {

std::string TopicKey(std::string_view topic) {
  std::string key;
  key.reserve(topic.size() + 2);
  key.push_back('t');
  key.append(topic);
  key.push_back('\0');
  return key;
}

std::string RouterEventKey(uint16_t prot) {
  std::string key = "r" + std::to_string(prot);
  key.push_back('\0');
  return key;
}

std::optional<EventParts> SplitEvent(std::string_view bytes) {
  // The first NUL ends the key; later ones belong to the frame.
  const size_t end = bytes.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return EventParts{bytes.substr(0, end + 1), bytes.substr(end + 1)};
}

}  // namespace libwyx::wire
