#include "monitor/host_sampler.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "logger/vog.h"
#include "monitor/log_tag.h"

namespace ovra_device {
namespace {

// strerror() is not thread-safe; the error category's text is.
std::string ErrnoText() { return std::generic_category().message(errno); }

int32_t OnlineCpuCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, which becomes a count of 0.
  return count > 0 ? static_cast<int32_t>(count) : 0;
}

}  // namespace

void HostSampler::FailureNote::Report(const std::string& error) {
  if (error == last_) return;
  last_ = error;
  VOG_WARN(kMonitorLogTag, "sample left out: %s", error.c_str());
}

HostSampler::HostSampler(std::string proc_dir, std::string disk_path)
    : stat_(proc_dir + "/stat"), meminfo_(proc_dir + "/meminfo"), disk_path_(std::move(disk_path)) {
  baseline_ = ReadCpuTimes();
}

SamplingRound HostSampler::Sample(uint64_t timestamp) {
  SamplingRound round;
  round.timestamp = timestamp;
  round.cpu = SampleCpu();
  round.memory = SampleMemory();
  round.disk = SampleDisk();
  return round;
}

std::optional<CpuTimes> HostSampler::ReadCpuTimes() {
  const ovra::Result<std::string> text = stat_.Read();
  const ovra::Result<CpuTimes> times = text.ok() ? ParseProcStat(*text) : ovra::Error{text.error()};
  if (!times.ok()) {
    cpu_failure_.Report(times.error());
    return std::nullopt;
  }
  cpu_failure_.Clear();
  return *times;
}

std::optional<CpuSample> HostSampler::SampleCpu() {
  const std::optional<CpuTimes> now = ReadCpuTimes();
  if (!now) return std::nullopt;
  if (!baseline_) {
    baseline_ = now;
    return std::nullopt;
  }
  // Worked out before baseline_ moves, since the percentage needs the older reading.
  const std::optional<double> percent = CpuPercent(*baseline_, *now);
  // An interval without a tick keeps its baseline; anything else (a measured
  // interval, or counters that went backwards) starts the next one here.
  if (now->Total() != baseline_->Total()) baseline_ = now;
  if (!percent) return std::nullopt;
  return CpuSample{*percent, OnlineCpuCount()};
}

std::optional<MemorySample> HostSampler::SampleMemory() {
  const ovra::Result<std::string> text = meminfo_.Read();
  const ovra::Result<MemInfo> info = text.ok() ? ParseMeminfo(*text) : ovra::Error{text.error()};
  if (!info.ok()) {
    memory_failure_.Report(info.error());
    return std::nullopt;
  }
  memory_failure_.Clear();
  return MemorySample{static_cast<double>(info->total_bytes - info->available_bytes),
                      static_cast<double>(info->total_bytes)};
}

std::optional<DiskSample> HostSampler::SampleDisk() {
  struct statvfs fs {};
  if (statvfs(disk_path_.c_str(), &fs) != 0) {
    disk_failure_.Report("cannot measure the filesystem of " + disk_path_ + ": " + ErrnoText());
    return std::nullopt;
  }
  disk_failure_.Clear();
  // statvfs counts f_blocks and f_bfree in units of f_frsize, not f_bsize. With 1000 blocks of
  // 4096 bytes, 400 of them free, 2457600 of 4096000 bytes are used.
  const uint64_t block = fs.f_frsize;
  const uint64_t blocks = fs.f_blocks;
  const uint64_t free_blocks = fs.f_bfree;
  return DiskSample{static_cast<double>((blocks - free_blocks) * block),
                    static_cast<double>(blocks * block)};
}

}  // namespace ovra_device
