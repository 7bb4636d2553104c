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

}  // namespace

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

size_t QuerySlots() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
  const rlim_t usable = limit.rlim_cur > kReservedDescriptors * 2
                            ? limit.rlim_cur - kReservedDescriptors
                            : limit.rlim_cur / 2;
  return static_cast<size_t>(
      std::clamp<rlim_t>(usable / kDescriptorsPerQuery, 1, kMaxQueriesInFlight));
}

}  // namespace ovra::monitor
