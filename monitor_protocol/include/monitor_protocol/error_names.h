// Names of the error catalogue's codes, as people read them in messages: the
// codes of refused calls and of answers alike.
#ifndef MONITOR_PROTOCOL_ERROR_NAMES_H_
#define MONITOR_PROTOCOL_ERROR_NAMES_H_

#include <cstdint>
#include <string>

namespace monitor_protocol {

// The catalogue's name of an error code (the first one declared for numbers
// that carry several, so 2 is "ERR_PARAMETER"), or the number in decimal when
// the catalogue has none.
std::string ErrorCodeName(int32_t code);

}  // namespace monitor_protocol

#endif  // MONITOR_PROTOCOL_ERROR_NAMES_H_
