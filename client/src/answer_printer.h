// What the client shows of the service's answer.
#ifndef CLIENT_SRC_ANSWER_PRINTER_H_
#define CLIENT_SRC_ANSWER_PRINTER_H_

#include <cstdint>
#include <ostream>
#include <vector>

#include "virt_vm/monitor_virt.pb.h"

namespace monitor_client {

// The line that separates the exchange from its samples.
inline constexpr char kSeparator[] = " ====== ";

// Writes the separator, always and first, then parses the first `count` bytes
// of `buffer` into `response` and prints its samples. A negative count (a
// refused receive) is an empty answer and never reaches the parser; a count
// beyond the buffer is cut to the buffer, which is all the library could have
// filled. A parse that stops partway leaves what was decoded before the stop,
// and that is printed.
void PrintAnswer(const std::vector<char>& buffer, int32_t count,
                 monitor_virt::MonitorResponse& response, std::ostream& out);

}  // namespace monitor_client

#endif  // CLIENT_SRC_ANSWER_PRINTER_H_
