// Hints to the processor: a cache line wanted ahead of a write, lines that
// should leave the caches, a wait in a loop.
#ifndef VOG_LOGGER_PREFETCH_H_
#define VOG_LOGGER_PREFETCH_H_

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vog {

#if defined(__x86_64__) || defined(__i386__)
namespace prefetch_internal {

// PREFETCHW has a feature bit of its own, and not every x86 processor
// decodes it, so it is used only where the processor says it has it.
inline bool ProcessorHasPrefetchW() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PRFCHW) != 0;
}

// CLFLUSHOPT likewise (not every x86 processor has it either).
inline bool ProcessorHasFlushOpt() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_CLFLUSHOPT) != 0;
}

// Set during static initialisation; until then they read false, and a
// record built or taken from an earlier static initialiser simply goes
// without the hints.
inline const bool kHasPrefetchW = ProcessorHasPrefetchW();
inline const bool kHasFlushOpt = ProcessorHasFlushOpt();

}  // namespace prefetch_internal
#endif

// Asks for the cache line that holds `address` in a state that allows
// writing, without waiting for it. A hint: it never faults, whatever the
// address (which need not point into any object), and does nothing where
// the processor has no such request.
inline void PrefetchForWrite(const void* address) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  // The builtin emits PREFETCHW only for targets that promise it; the check
  // lets one build use it wherever it is there. The address goes in as a
  // number: nothing is read or written in the language's sense.
  if (prefetch_internal::kHasPrefetchW) asm volatile("prefetchw (%0)" : : "r"(address));
#else
  __builtin_prefetch(address, 1, 3);
#endif
}

// The size of a cache line on the processors this is built for.
inline constexpr size_t kCacheLine = 64;

// PrefetchForWrite for the lines at `address` and every kCacheLine bytes on,
// up to `bytes` from it.
inline void PrefetchRangeForWrite(const void* address, size_t bytes) noexcept {
  const uintptr_t start = reinterpret_cast<uintptr_t>(address);
  for (uintptr_t line = 0; line < bytes; line += kCacheLine) {
    PrefetchForWrite(reinterpret_cast<const void*>(start + line));
  }
}

// Asks for the cache lines at `address` and every kCacheLine bytes on, up to
// `bytes` from it, to leave every processor's cache (written back to memory
// where changed), without waiting for it. The bytes stay what they are: the
// next access of any thread reads them from memory. Nothing happens where
// the processor has no such request.
// REQUIRES: the bytes are mapped (unlike a prefetch, a flush may fault).
inline void EvictRange(const void* address, size_t bytes) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  if (!prefetch_internal::kHasFlushOpt) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(address);
  for (uintptr_t line = 0; line < bytes; line += kCacheLine) {
    // No "memory" clobber: the bytes do not change, so the compiler may
    // keep them in registers across it.
    asm volatile("clflushopt (%0)" : : "r"(start + line));
  }
#else
  (void)address;
  (void)bytes;
#endif
}

// Tells the processor that the thread waits in a loop, so that it spends
// less on the loop and gives its core's other thread more.
inline void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace vog

#endif  // VOG_LOGGER_PREFETCH_H_
