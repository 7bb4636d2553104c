// Text from the network made safe to pass on: whatever a device sends as its
// name may be any bytes.
#ifndef OVRA_MONITOR_SRC_CORE_VALID_UTF8_H_
#define OVRA_MONITOR_SRC_CORE_VALID_UTF8_H_

#include <string>
#include <string_view>

namespace ovra::monitor {

// `text` with every byte that is not part of a well-formed UTF-8 sequence
// (stray continuation bytes, truncated, overlong or surrogate encodings,
// code points past U+10FFFF) replaced by U+FFFD, one per maximal bad part as
// Unicode recommends.
std::string ValidUtf8(std::string_view text);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_VALID_UTF8_H_
