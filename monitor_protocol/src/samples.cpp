/*
 * Copies an answer's three lists of messages into plain structs, one for one and in order, and
 * judges none of them; dropping bad samples is left to the sample checks.
 */
#include "monitor_protocol/samples.h"

namespace monitor_protocol {

SampleLists SamplesOf(const monitor_virt::MonitorResponse& response) {
  SampleLists samples;
  samples.cpu.reserve(response.cpuusage_size());
  for (const auto& cpu : response.cpuusage()) {
    // The cast turns a stamp of 2^64 - 1 into -1.
    samples.cpu.push_back({static_cast<int64_t>(cpu.timestamp()), cpu.cpu_used(), cpu.cpu_count()});
  }
  samples.memory.reserve(response.memoryusage_size());
  for (const auto& memory : response.memoryusage()) {
    samples.memory.push_back(
        {static_cast<int64_t>(memory.timestamp()), memory.used(), memory.total()});
  }
  samples.disk.reserve(response.diskusage_size());
  for (const auto& disk : response.diskusage()) {
    samples.disk.push_back(
        {static_cast<int64_t>(disk.timestamp()), disk.allocation(), disk.capacity()});
  }
  return samples;
}

}  // namespace monitor_protocol
