// The device's side of the messaging library's protocol: answers identity
// requests, hands service requests (prot, cmdGroup, cmd, payload) to a
// service handler, relays clients' publications to subscribers, and pushes
// the device's own publications and router events.
//
// Requests are served on the device's port, events pushed on the port after
// it. A request that is not a well-formed frame is answered with
// ERR_SVC_PKGINVALID; a refusal by the service travels as the reply's status
// with an empty payload. A client's publication on one of the device's own
// topics is refused with ERR_OPERATION_DENIED, so that subscribers can trust
// what comes on them.
//
// Peers are bounded (see PeerGuard and RepServer): connections, idle time,
// time to take a reply, message sizes, and the log lines they cause.

#ifndef OVRA_DEVICE_SRC_DEVICE_SERVER_H_
#define OVRA_DEVICE_SRC_DEVICE_SERVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log_limiter.h"
#include "base/result.h"
#include "event_publisher.h"
#include "peer_guard.h"
#include "rep_server.h"
#include "wire/identity.h"
#include "wire/ports.h"

namespace ovra_device {

struct ServiceCall {
  uint16_t prot = 0;
  uint32_t cmd_group = 0;
  uint32_t cmd = 0;
  std::string_view payload;
};

struct ServiceReply {
  int32_t status = 0;  // 0, or the error code of a refusal
  std::string payload;
};

// Runs on several threads at once.
using ServiceHandler = std::function<ServiceReply(const ServiceCall& call)>;

struct DeviceServerOptions {
  std::string bind_host = "127.0.0.1";
  uint16_t port = libwyx::wire::kDefaultPort;
  libwyx::wire::Identity identity;
  RepServerOptions requests;
  PeerLimits peers;
  // Topics that only the device publishes on.
  std::vector<std::string> own_topics;
};

class DeviceServer {
 public:
  // Listens on both ports. The error reads e.g. "cannot listen on 127.0.0.1
  // ports 5000 and 5001: Address in use".
  static ovra::Result<std::unique_ptr<DeviceServer>> Start(const DeviceServerOptions& options,
                                                           ServiceHandler handler);

  DeviceServer(const DeviceServerOptions& options, ServiceHandler handler);
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;

  // Thread-safe. The error names the topic or the protocol, and why.
  ovra::Result<void> PublishTopic(std::string_view topic, uint32_t cmd_group, uint32_t cmd,
                                  std::string_view payload);
  ovra::Result<void> PublishRouterEvent(uint16_t prot, std::string_view payload);

 private:
  std::string Handle(std::string_view request);
  std::string Serve(const ServiceCall& call, uint32_t request_id);
  std::string Relay(std::string_view topic, uint32_t cmd_group, uint32_t cmd,
                    std::string_view payload, uint32_t request_id);

  bool IsOwnTopic(std::string_view topic) const;

  const DeviceServerOptions options_;
  const ServiceHandler handler_;
  // Lines about peers: malformed requests, failed services, refused and
  // closed connections.
  const std::shared_ptr<ovra::LogLimiter> peer_log_;
  // Before the sockets: their notifications reach it until they are closed.
  PeerGuard guard_;
  std::unique_ptr<EventPublisher> publisher_;
  // Declared last: its workers stop before what they use goes.
  std::unique_ptr<RepServer> requests_;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_DEVICE_SERVER_H_
