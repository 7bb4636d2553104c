#include "answer_printer.h"

#include <algorithm>

#include "sample_printer.h"

namespace monitor_client {

void PrintAnswer(const std::vector<char>& buffer, int32_t count,
                 monitor_virt::MonitorResponse& response, std::ostream& out) {
  out << kSeparator << std::endl;
  if (count < 0) return;
  const size_t length = std::min(static_cast<size_t>(count), buffer.size());
  // A malformed answer is not an error of the run: what was decoded is shown.
  response.ParseFromArray(buffer.data(), static_cast<int>(length));
  PrintSamples(response, out);
}

}  // namespace monitor_client
