// Takes sampling rounds of the machine this process runs on: CPU use from
// /proc/stat, memory from /proc/meminfo, and one filesystem's usage from
// statvfs. The files stay open and statvfs takes no descriptor, so a round
// needs no free descriptor: peers that take every other one (connections
// in their handshake) cannot stop the sampling.

#ifndef OVRA_DEVICE_MONITOR_HOST_SAMPLER_H_
#define OVRA_DEVICE_MONITOR_HOST_SAMPLER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "monitor/kept_file.h"
#include "monitor/proc_parse.h"
#include "monitor/sampling_round.h"

namespace ovra_device {

class HostSampler {
 public:
  // `proc_dir` is where "stat" and "meminfo" are read ("/proc" on a live
  // host); `disk_path` names any path on the filesystem to measure. CPU use
  // is a rate, so the constructor takes the first /proc/stat reading as the
  // baseline and the first Sample() already measures the interval since.
  HostSampler(std::string proc_dir, std::string disk_path);

  HostSampler(const HostSampler&) = delete;
  HostSampler& operator=(const HostSampler&) = delete;

  // One round stamped with `timestamp`. A kind that cannot be measured is
  // left out of the round and its failure logged (once until it changes).
  // The CPU sample is left out too when no clock tick passed since the last
  // reading (the baseline is then kept, so the next round spans the longer
  // interval) or when the counters went backwards (the new reading becomes
  // the baseline). Not thread-safe: callers take turns.
  SamplingRound Sample(uint64_t timestamp);

 private:
  // Logs a failure of one kind the first time it reads this way.
  class FailureNote {
   public:
    void Report(const std::string& error);
    void Clear() { last_.clear(); }

   private:
    std::string last_;
  };

  std::optional<CpuTimes> ReadCpuTimes();
  std::optional<CpuSample> SampleCpu();
  std::optional<MemorySample> SampleMemory();
  std::optional<DiskSample> SampleDisk();

  KeptFile stat_;
  KeptFile meminfo_;
  const std::string disk_path_;
  std::optional<CpuTimes> baseline_;
  FailureNote cpu_failure_;
  FailureNote memory_failure_;
  FailureNote disk_failure_;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_MONITOR_HOST_SAMPLER_H_
