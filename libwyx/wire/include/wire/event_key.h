// Pushed events travel as a key, a NUL byte and a frame. Subscribers select
// events by key prefix; the NUL ends the key, so a prefix that includes it
// selects exactly one topic or protocol number.

#ifndef LIBWYX_WIRE_EVENT_KEY_H_
#define LIBWYX_WIRE_EVENT_KEY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace libwyx::wire {

// "t" + topic + NUL.
std::string TopicKey(std::string_view topic);
// "r" + the protocol number in decimal + NUL.
std::string RouterEventKey(uint16_t prot);

struct EventParts {
  std::string_view key;  // with its NUL
  std::string_view frame;
};

// Nothing when the bytes hold no NUL-terminated key.
std::optional<EventParts> SplitEvent(std::string_view bytes);

}  // namespace libwyx::wire

#endif  // LIBWYX_WIRE_EVENT_KEY_H_
