// A device's host as the messaging library takes it: a numeric IPv4
// address, looked up with the system's resolver when the user gave a name.
#ifndef OVRA_MONITOR_SRC_CORE_HOST_RESOLVER_H_
#define OVRA_MONITOR_SRC_CORE_HOST_RESOLVER_H_

#include <string>

#include "base/result.h"
#include "core/deadline.h"

namespace ovra::monitor {

// The address in dotted decimals: `host` itself when it is numeric IPv4;
// otherwise the first IPv4 address the resolver gives for the name
// (getaddrinfo), waiting no later than `deadline`. Lookups of several
// threads run at once.
//
// A lookup still running at the deadline is cancelled; one the resolver
// cannot cancel any more is left to finish in the resolver's own thread
// (bounded by the resolver's time-outs) and its answer is dropped.
// The error says why: "cannot resolve NAME (reason)".
// REQUIRES: `host` passed ParseDeviceAddress.
Result<std::string> ResolveIpv4(const std::string& host, Deadline deadline);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_HOST_RESOLVER_H_
