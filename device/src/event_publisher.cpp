/*
 * Opens an nng pub socket, listens on it and sends each event as one message, the key directly
 * followed by the frame. The size limit and the guard are set before listening, so they apply from
 * the first connection on.
 */
#include "event_publisher.h"

#include <nng/protocol/pubsub0/pub.h>

#include <cstring>

#include "transport/message_limits.h"

namespace ovra_device {

int EventPublisher::Start(const std::string& url, PeerGuard& guard,
                          std::unique_ptr<EventPublisher>* out) {
  nng_socket socket = NNG_SOCKET_INITIALIZER;
  if (const int rv = nng_pub0_open(&socket); rv != 0) return rv;
  // Takes the socket before the steps that can fail, so the error return below has no close of its
  // own.
  auto publisher = std::make_unique<EventPublisher>(socket);
  // nng would otherwise take in (and hold) whatever size a peer announces.
  int rv = nng_socket_set_size(socket, NNG_OPT_RECVMAXSZ, libwyx::kNothingToReceive);
  if (rv == 0) rv = guard.Watch(socket, PeerGuard::WhenIdle::kKeep);
  if (rv == 0) rv = nng_listen(socket, url.c_str(), nullptr, 0);
  if (rv != 0) return rv;
  *out = std::move(publisher);
  return 0;
}

int EventPublisher::Publish(std::string_view key, std::string_view frame) {
  nng_msg* msg = nullptr;
  if (const int rv = nng_msg_alloc(&msg, key.size() + frame.size()); rv != 0) return rv;
  auto* body = static_cast<char*>(nng_msg_body(msg));
  std::memcpy(body, key.data(), key.size());
  std::memcpy(body + key.size(), frame.data(), frame.size());
  const int rv = nng_sendmsg(socket_, msg, 0);
  // nng takes the message over only on success; after a failure it still belongs to this method.
  if (rv != 0) nng_msg_free(msg);
  return rv;
}

}  // namespace ovra_device
