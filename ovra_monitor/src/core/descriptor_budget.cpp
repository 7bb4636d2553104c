#include "core/descriptor_budget.h"

#include <sys/resource.h>

#include <algorithm>

namespace ovra::monitor {
namespace {

// What the process keeps for itself besides device queries: standard
// streams, the logger, the exporter's listening socket and clients, the
// messaging library's own, and sockets the library is still closing.
constexpr rlim_t kReservedDescriptors = 256;

// A one-shot query holds at most its connect probe, its identity socket and
// its instance's socket at once; one more for a socket that the library
// closes after the query has moved on.
constexpr rlim_t kDescriptorsPerQuery = 4;

// A kept connection instance holds its one exchange socket.
constexpr rlim_t kDescriptorsPerKeptConnection = 1;

// The descriptors the soft limit leaves for devices.
rlim_t UsableDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return limit.rlim_cur > kReservedDescriptors * 2 ? limit.rlim_cur - kReservedDescriptors
                                                   : limit.rlim_cur / 2;
}

}  // namespace

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

size_t QuerySlots(size_t kept) {
  const rlim_t usable = UsableDescriptors();
  const rlim_t held = std::min<rlim_t>(usable, kept * kDescriptorsPerKeptConnection);
  return static_cast<size_t>(
      std::clamp<rlim_t>((usable - held) / kDescriptorsPerQuery, 1, kMaxQueriesInFlight));
}

size_t KeptConnectionLimit() {
  return static_cast<size_t>(UsableDescriptors() / 2 / kDescriptorsPerKeptConnection);
}

}  // namespace ovra::monitor
