// What the kernel tells of a process under /proc: the one reader of it for
// every folder's tests and benchmarks (descriptors, threads, memory, CPU
// time), and whether anything on this host listens on a TCP port.
#ifndef TESTING_PROCESS_INFO_H_
#define TESTING_PROCESS_INFO_H_

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>

namespace ovra_testing {

// The process a question is about when none is named: this one.
inline constexpr pid_t kThisProcess = 0;

// Each of these throws std::runtime_error when the process is gone or its
// entry cannot be read.

// Open descriptors of `pid`: their numbers, how many, and how many of them
// are sockets.
[[nodiscard]] std::set<int> DescriptorNumbers(pid_t pid = kThisProcess);
[[nodiscard]] size_t OpenDescriptors(pid_t pid = kThisProcess);
[[nodiscard]] size_t OpenSockets(pid_t pid = kThisProcess);
// Threads of `pid`.
[[nodiscard]] size_t Threads(pid_t pid = kThisProcess);
// Resident set of `pid` now, and its peak so far, in KiB.
[[nodiscard]] long ResidentKib(pid_t pid = kThisProcess);
[[nodiscard]] long PeakResidentKib(pid_t pid = kThisProcess);
// User and system CPU time of `pid`, ended threads included, in the kernel's
// ticks (10 ms apart on most systems).
[[nodiscard]] std::chrono::milliseconds CpuTime(pid_t pid = kThisProcess);

// Whether a TCP socket of this host's network namespace listens on `port`,
// on any address, IPv4 or IPv6.
[[nodiscard]] bool ListensOn(uint16_t port);

}  // namespace ovra_testing

#endif  // TESTING_PROCESS_INFO_H_
