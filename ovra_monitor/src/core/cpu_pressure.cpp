/*
 * Compares two samples of the kernel's waiting time and this process's own CPU time to judge
 * whether more threads would help. The constructor takes the first sample; the sample that closes
 * one window also opens the next, so no time between windows goes unmeasured.
 */
#include "core/cpu_pressure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace ovra::monitor {
namespace {

using Clock = std::chrono::steady_clock;

int64_t Microseconds(const timeval& t) { return int64_t{t.tv_sec} * 1'000'000 + t.tv_usec; }

int64_t OwnCpuUs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Microseconds(usage.ru_utime) + Microseconds(usage.ru_stime);
}

// The "some" line's total: microseconds during which at least one runnable
// task waited for a processor. -1 when unreadable.
int64_t WaitingUs(int fd) {
  char text[256];
  // Reading at offset 0 gets the current totals from the same descriptor each time, without a
  // seek; one byte is kept for the terminator.
  const ssize_t size = pread(fd, text, sizeof(text) - 1, 0);
  if (size <= 0) return -1;
  text[size] = '\0';
  // The first match belongs to the "some" line, which the kernel prints first.
  const char* total = std::strstr(text, "total=");
  if (total == nullptr) return -1;
  char* end = nullptr;
  const long long value = std::strtoll(total + 6, &end, 10);
  return end == total + 6 ? -1 : value;
}

}  // namespace

// The descriptor is declared before the sample, so it is already open when Take reads it.
CpuPressure::CpuPressure()
    : pressure_(open("/proc/pressure/cpu", O_RDONLY | O_CLOEXEC)), window_start_(Take()) {}

CpuPressure::Sample CpuPressure::Take() const {
  return Sample{.at = Clock::now(),
                .waiting_us = pressure_.valid() ? WaitingUs(pressure_.get()) : -1,
                .own_cpu_us = OwnCpuUs()};
}

bool CpuPressure::HasRoom() {
  if (Clock::now() - window_start_.at < kWindow) return false;
  const Sample now = Take();
  const Sample start = std::exchange(window_start_, now);
  const double window_us = std::chrono::duration<double, std::micro>(now.at - start.at).count();
  // Counted in processors: 20,000 us of CPU time in a 10,000 us window gives 2.0.
  const double own = static_cast<double>(now.own_cpu_us - start.own_cpu_us) / window_us;
  bool crowded;
  if (now.waiting_us >= 0 && start.waiting_us >= 0) {
    crowded = static_cast<double>(now.waiting_us - start.waiting_us) > window_us / 2;
  } else {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // With 8 processors the threshold is 7.2.
    crowded = own >= 0.9 * processors;
  }
  return !(crowded && own >= 0.5);
}

}  // namespace ovra::monitor
