// Pure parsers and arithmetic over the kernel's /proc text. They take the
// text as it was read, so they can be checked against recorded files.

#ifndef OVRA_DEVICE_MONITOR_PROC_PARSE_H_
#define OVRA_DEVICE_MONITOR_PROC_PARSE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ovra_device {

// The host-wide "cpu" line of /proc/stat, in clock ticks since boot.
// Guest time is not kept: the kernel already counts it inside `user`.
struct CpuTimes {
  uint64_t user = 0;
  uint64_t nice = 0;
  uint64_t system = 0;
  uint64_t idle = 0;
  uint64_t iowait = 0;
  uint64_t irq = 0;
  uint64_t softirq = 0;
  uint64_t steal = 0;

  // Every tick the host spent, busy or not.
  uint64_t Total() const;
  // Ticks with nothing to run, including those spent waiting for I/O.
  uint64_t Idle() const;
};

// The two /proc/meminfo values that the memory sample needs, in bytes.
struct MemInfo {
  uint64_t total_bytes = 0;
  uint64_t available_bytes = 0;
};

// Reads the aggregate "cpu" line of /proc/stat. Kernels older than the
// iowait, irq/softirq or steal columns give fewer than eight numbers; the
// missing ones count as zero. An error when the line is absent or malformed.
ovra::Result<CpuTimes> ParseProcStat(std::string_view text);

// Reads MemTotal and MemAvailable from /proc/meminfo. The file says "kB" and
// means KiB. An error when either is missing or malformed, or when more
// memory is said to be available than exists.
ovra::Result<MemInfo> ParseMeminfo(std::string_view text);

// Percent (0 to 100) of the whole host busy between two readings. Nullopt
// when no tick passed in between, or when the busy or the idle tick count went
// backwards (a counter that wrapped or was reset says nothing about the
// interval). Single columns are not checked: some kernels let iowait step back
// a little while idle moves on, and the sum stays sound.
std::optional<double> CpuPercent(const CpuTimes& before, const CpuTimes& after);

}  // namespace ovra_device

#endif  // OVRA_DEVICE_MONITOR_PROC_PARSE_H_
