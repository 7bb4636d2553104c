// The console lines of a monitoring answer.
#ifndef CLIENT_SRC_SAMPLE_PRINTER_H_
#define CLIENT_SRC_SAMPLE_PRINTER_H_

#include <ostream>

#include "virt_vm/monitor_virt.pb.h"

namespace monitor_client {

// One line per sample, every CPU sample first, then memory, then disk, each
// list in wire order. Numbers use the stream's current format; every line
// ends with std::endl so it is out before the next one is built.
void PrintSamples(const monitor_virt::MonitorResponse& response, std::ostream& out);

}  // namespace monitor_client

#endif  // CLIENT_SRC_SAMPLE_PRINTER_H_
