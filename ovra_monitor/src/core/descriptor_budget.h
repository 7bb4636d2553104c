// Open descriptors as a budget that device queries draw on.
#ifndef OVRA_MONITOR_SRC_CORE_DESCRIPTOR_BUDGET_H_
#define OVRA_MONITOR_SRC_CORE_DESCRIPTOR_BUDGET_H_

#include <cstddef>

namespace ovra::monitor {

// Raises the process's soft limit on open descriptors to its hard limit.
// The tools call it once at start: the usual soft limit of 1024 would allow
// only a few hundred devices in flight. A refused raise leaves the limit as
// it was; the budget then follows the lower limit.
void RaiseDescriptorLimit();

// How many one-shot device queries may be in flight together under the
// current soft limit beside `kept` connections kept between queries
// (core/kept_connections.h): the limit less a reserve for everything else
// the process holds (standard streams, logs, the exporter's clients) and
// less what the kept connections hold, divided by what one query holds at
// most at once, and at most kMaxQueriesInFlight. At least 1.
// REQUIRES: kept <= KeptConnectionLimit().
size_t QuerySlots(size_t kept = 0);

// How many connections may be kept between queries under the current soft
// limit: half of what the budget has for devices, so that as many again
// remain for queries in flight.
size_t KeptConnectionLimit();

// Beyond this many at once, more threads buy no time: a query that waits
// holds a thread, and a thousand waiting ones already cover a fleet.
inline constexpr size_t kMaxQueriesInFlight = 1024;

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DESCRIPTOR_BUDGET_H_
