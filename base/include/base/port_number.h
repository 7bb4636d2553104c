// A TCP port as a person writes it on a command line or in a file.
#ifndef BASE_PORT_NUMBER_H_
#define BASE_PORT_NUMBER_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace ovra {

// `text` as a port from `min` to `max`: decimal digits only, no sign, space
// or suffix. nullopt for anything else; the caller says which option or
// field was wrong, and why its range is what it is.
std::optional<uint16_t> ParsePort(std::string_view text, uint16_t min = 1, uint16_t max = 65535);

}  // namespace ovra

#endif  // BASE_PORT_NUMBER_H_
