/*
 * Writes an answer as text by walking its three lists in turn; an empty list adds no line.
 */
#include "sample_printer.h"

namespace monitor_client {

void PrintSamples(const monitor_virt::MonitorResponse& response, std::ostream& out) {
  for (const monitor_virt::TotalCpuUsage& cpu : response.cpuusage()) {
    out << "cpu == " << cpu.cpu_used() << " " << cpu.timestamp() << std::endl;
  }
  for (const monitor_virt::MemoryUsage& memory : response.memoryusage()) {
    out << "memory == " << memory.used() << " " << memory.total() << " "
        << memory.timestamp() << std::endl;
  }
  // Fields absent from a sample read as zero, so an empty disk sample still prints "disk == 0 0
  // 0".
  for (const monitor_virt::DiskUsage& disk : response.diskusage()) {
    out << "disk == " << disk.allocation() << " " << disk.capacity() << " "
        << disk.timestamp() << std::endl;
  }
}

}  // namespace monitor_client
