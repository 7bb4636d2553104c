// A device's host as the messaging library takes it: a numeric IPv4
// address, looked up with the system's resolver when the user gave a name.
#ifndef OVRA_MONITOR_SRC_CORE_HOST_RESOLVER_H_
#define OVRA_MONITOR_SRC_CORE_HOST_RESOLVER_H_

#include <string>

#include "core/deadline.h"

namespace ovra::monitor {

struct ResolvedHost {
  std::string ipv4;   // dotted decimals; empty when the lookup failed
  std::string error;  // why, when it failed: "cannot resolve NAME (reason)"
};

// `host` itself when it is numeric IPv4; otherwise the first IPv4 address
// the resolver gives for the name (getaddrinfo), waiting no later than
// `deadline`. Lookups of several threads run at once.
//
// A lookup still running at the deadline is cancelled; one the resolver
// cannot cancel any more is left to finish in the resolver's own thread
// (bounded by the resolver's time-outs) and its answer is dropped.
// REQUIRES: `host` passed ParseDeviceAddress.
ResolvedHost ResolveIpv4(const std::string& host, Deadline deadline);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_HOST_RESOLVER_H_
