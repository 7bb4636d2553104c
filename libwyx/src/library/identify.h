// Asking a device who it is: its six-byte identifier and its name.

#ifndef LIBWYX_LIBRARY_IDENTIFY_H_
#define LIBWYX_LIBRARY_IDENTIFY_H_

#include <cstdint>

#include "library/deadline.h"
#include "library/endpoint.h"
#include "library/request_context.h"
#include "wire/identity.h"

namespace libwyx {

// Over a context of an established connection. Status.
int32_t AskIdentity(RequestContext& context, uint32_t request_id, const Deadline& deadline,
                    wire::Identity* identity);

// Connects to the device at `endpoint` (one dial, never a second: see
// ProbeReachable), asks, and disconnects. Status; ERR_NET_NOTCONNECTED as
// soon as the device refuses the connection, ERR_NET_TIMEOUT when no
// connection came up before the deadline.
int32_t IdentifyDevice(const Endpoint& endpoint, const Deadline& deadline,
                       wire::Identity* identity);

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_IDENTIFY_H_
