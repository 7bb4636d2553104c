// The largest message each socket of the library and the device accepts.
//
// nng allocates a message as large as its peer announces before the bytes
// arrive, so every socket that receives sets a limit; a peer that announces
// more is disconnected. nng counts its own header in the size (req/rep put a
// 4-byte request id per hop in front of the body), so the limits leave room
// for it above the frame's.

#ifndef LIBWYX_TRANSPORT_MESSAGE_LIMITS_H_
#define LIBWYX_TRANSPORT_MESSAGE_LIMITS_H_

#include <cstddef>

#include "wire/frame.h"
#include "wire/identity.h"

namespace libwyx {

// Room for nng's header: request ids of up to 16 hops.
inline constexpr size_t kTransportHeaderRoom = 64;

// A request to a device or its reply: one frame.
inline constexpr size_t kMaxRequestMessageSize = wire::kMaxFrameSize + kTransportHeaderRoom;

// A pushed event: its key ("t", the topic, a NUL) in front of a frame.
inline constexpr size_t kMaxEventMessageSize = 2 + wire::kMaxTopicSize + kMaxRequestMessageSize;

// An identity reply: a frame with the identifier and the device's name.
inline constexpr size_t kMaxIdentityMessageSize =
    wire::kFrameHeaderSize + sizeof(wire::DeviceId) + wire::kMaxDeviceNameSize +
    kTransportHeaderRoom;

// For a socket that never receives: nng takes 0 for "no limit".
inline constexpr size_t kNothingToReceive = 1;

}  // namespace libwyx

#endif  // LIBWYX_TRANSPORT_MESSAGE_LIMITS_H_
