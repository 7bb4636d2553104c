// Closing nng sockets without waiting for the close.

#ifndef LIBWYX_TRANSPORT_SOCKET_CLOSER_H_
#define LIBWYX_TRANSPORT_SOCKET_CLOSER_H_

#include <nng/nng.h>

namespace libwyx {

// Hands `socket` to the background threads that close sockets, and returns
// at once.
//
// nng 1.5.2 can hang for good in nng_close when a TCP connection of the
// socket is receiving at that moment. Owners therefore close through here:
// a stuck close then holds one of those threads, never a caller. At normal
// process exit the closes still pending get a few seconds to finish, so that
// an orderly run releases every socket before it ends.
//
// Never throws, since owners call it from their destructors: should the
// hand-over itself fail (no thread, no memory), the socket is closed on the
// spot.
void CloseSocketLater(nng_socket socket) noexcept;

}  // namespace libwyx

#endif  // LIBWYX_TRANSPORT_SOCKET_CLOSER_H_
