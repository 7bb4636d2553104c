// Whether a device's port takes a TCP connection at all, learned with one
// connect of our own before nng dials.
//
// nng dials in the background and redials after a failure; it never tells
// the caller that the first attempt was refused. Without this check a
// refusing device would cost every caller its whole time-out, spent
// redialling.

#ifndef LIBWYX_LIBRARY_REACHABILITY_H_
#define LIBWYX_LIBRARY_REACHABILITY_H_

#include <cstdint>

#include "library/deadline.h"
#include "library/endpoint.h"

namespace libwyx {

// Connects once to `endpoint`, finishes the messaging protocol's handshake
// if the peer speaks it (kSecondLookMs at most, never past `deadline`), and
// closes the connection again. Status:
// ERR_OK when the connection was accepted, ERR_NET_NOTCONNECTED as soon as
// it is refused or the host cannot be reached, ERR_NET_TIMEOUT when the
// deadline passed first.
int32_t ProbeReachable(const Endpoint& endpoint, const Deadline& deadline);

// Why a device that took the connection never completed the handshake:
// connects once more, greets it as a requester would and waits for its first
// bytes, kSecondLookMs at most and never past `caller`, the deadline of the
// dial that failed. ERR_NET_PKGINVALID when they are not the messaging
// protocol's greeting (a port of some other service), ERR_NET_TIMEOUT for
// silence, a greeting or a connection that fails now.
inline constexpr int kSecondLookMs = 100;
int32_t WhyNoHandshake(const Endpoint& endpoint, const Deadline& caller);

// How long a dial waits for the handshake: until `caller`, less the time
// that WhyNoHandshake may take afterwards (kSecondLookMs, or half of what is
// left when that is shorter), so that a failed dial, second look and all,
// ends within its caller's time-out. An unlimited deadline stays unlimited.
Deadline HandshakeDeadline(const Deadline& caller);

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_REACHABILITY_H_
