// Pushes events (publications on topics, router events) to every connected
// subscriber, on a listening nng pub socket. Subscribers that are not
// connected miss what is published meanwhile. Nothing is received here: a
// peer that sends anything but an empty message is disconnected.

#ifndef OVRA_DEVICE_SRC_EVENT_PUBLISHER_H_
#define OVRA_DEVICE_SRC_EVENT_PUBLISHER_H_

#include <nng/nng.h>

#include <memory>
#include <string>
#include <string_view>

#include "peer_guard.h"
#include "transport/socket_closer.h"

namespace ovra_device {

class EventPublisher {
 public:
  // Listens on `url`; nng's error code on failure. `guard` counts the
  // subscribers and must outlive the publisher.
  static int Start(const std::string& url, PeerGuard& guard,
                   std::unique_ptr<EventPublisher>* out);

  explicit EventPublisher(nng_socket socket) : socket_(socket) {}
  EventPublisher(const EventPublisher&) = delete;
  EventPublisher& operator=(const EventPublisher&) = delete;
  // Closes without waiting (see libwyx::CloseSocketLater).
  ~EventPublisher() { libwyx::CloseSocketLater(socket_); }

  // `key` selects the subscribers (it ends in its NUL); thread-safe.
  // nng's error code on failure.
  int Publish(std::string_view key, std::string_view frame);

 private:
  nng_socket socket_;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_EVENT_PUBLISHER_H_
