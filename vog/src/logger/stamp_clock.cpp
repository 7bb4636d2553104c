#include "logger/stamp_clock.h"

#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vog {
namespace {

// Where the processor's counter is invariant: it runs at one rate whatever
// the core's frequency and power state, the same on every core.
bool CounterIsInvariant() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  constexpr unsigned kInvariantCounter = 1u << 8;  // CPUID 0x80000007, EDX
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx) != 0 && (edx & kInvariantCounter) != 0;
#else
  return false;
#endif
}

// Reads of both clocks tried for each reading; the tightest counts.
constexpr int kReadTries = 3;

}  // namespace

StampClock::StampClock() noexcept : counter_(CounterIsInvariant()), first_(Read()) {}

int64_t StampClock::RealNs() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

StampClock::Reading StampClock::Read() const noexcept {
  if (!counter_) {
    const int64_t real_ns = RealNs();
    return {static_cast<uint64_t>(real_ns), real_ns};
  }
  Reading best{};
  uint64_t best_width = UINT64_MAX;
  for (int i = 0; i < kReadTries; ++i) {
    const uint64_t before = Now();
    const int64_t real_ns = RealNs();
    const uint64_t width = Now() - before;
    if (width < best_width) {
      best = {before + width / 2, real_ns};
      best_width = width;
    }
  }
  return best;
}

void StampClock::Converter::ReadAgain() noexcept {
  const Reading now = clock_.Read();
  count_ = now.count;
  real_ns_ = now.real_ns;
  const Reading& first = clock_.first_;
  // In doubles each quantity keeps its value to a relative 2^-53, so the
  // rounding moves a time by the record's age times about 10^-16.
  if (count_ > first.count) {
    ns_per_count_ = static_cast<double>(real_ns_ - first.real_ns) / static_cast<double>(count_ - first.count);
  }
}

}  // namespace vog
