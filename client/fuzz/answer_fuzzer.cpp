// Feeds arbitrary answers through the client's receive path: the separator,
// the parse of the received bytes and the sample lines.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "answer_printer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The client never offers more than its 10000-byte buffer; longer inputs
  // add nothing a shorter one cannot reach.
  if (size > 10000) return -1;
  const std::vector<char> buffer(data, data + size);
  monitor_virt::MonitorResponse response;
  std::ostringstream out;
  monitor_client::PrintAnswer(buffer, static_cast<int32_t>(size), response, out);
  return 0;
}
