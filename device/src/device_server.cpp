/*
 * Answers requests on one port and publishes events on the port that wire::EventPort derives from
 * it. Start builds the object first and then opens the publisher before the request server,
 * because a request may lead to a publication. Handle decodes each request and picks a path by
 * frame kind: the identity, the service handler through Serve, or a client's publication through
 * Relay. The paths return an encoded reply frame, while PublishTopic and PublishRouterEvent give
 * the device's own code a way to send events. Both listeners share one guard.
 */
#include "device_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nng/nng.h>

#include <algorithm>
#include <exception>
#include <string>

#include "wire/error_codes.h"
#include "wire/event_key.h"
#include "wire/frame.h"

namespace ovra_device {
namespace {

namespace wire = libwyx::wire;

constexpr const char* kTag = "device.server";

// Copies the request's header and changes just the kind and status, so the request id and command
// numbers go back to the client and let it match the reply.
std::string Reply(const wire::FrameHeader& request, int32_t status,
                  std::string_view payload = {}) {
  wire::FrameHeader header = request;
  header.kind = wire::FrameKind::kReply;
  header.status = status;
  return wire::EncodeFrame(header, {}, payload);
}

// The numeric IPv4 address served, network order; any address for a host
// that is not one.
uint32_t BindAddress(const std::string& host) {
  // Both results are in network order: inet_pton already stores s_addr that way, and INADDR_ANY
  // goes through htonl.
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 ? address.s_addr : htonl(INADDR_ANY);
}

}  // namespace

ovra::Result<std::unique_ptr<DeviceServer>> DeviceServer::Start(
    const DeviceServerOptions& options, ServiceHandler handler) {
  auto server = std::make_unique<DeviceServer>(options, std::move(handler));
  const std::string events_url =
      wire::TcpUrl(options.bind_host, wire::EventPort(options.port));
  // Comes first because Relay uses publisher_, and Handle can be called as soon as the request
  // server listens.
  int rv = EventPublisher::Start(events_url, server->guard_, &server->publisher_);
  if (rv == 0) {
    const std::string requests_url = wire::TcpUrl(options.bind_host, options.port);
    // The lambda keeps a plain pointer to the object. Returning the unique_ptr moves only the
    // pointer, not the object, so the address stays valid for as long as the server lives.
    DeviceServer* self = server.get();
    rv = RepServer::Start(
        requests_url, [self](std::string_view request) { return self->Handle(request); },
        options.requests, server->guard_, &server->requests_);
  }
  // Covers a failure of either listener, hence both ports in the message. Leaving here destroys
  // the server, and with it a publisher that had already started.
  if (rv != 0) {
    return ovra::Error{"cannot listen on " + options.bind_host + " ports " +
                       std::to_string(options.port) + " and " +
                       std::to_string(wire::EventPort(options.port)) + ": " + nng_strerror(rv)};
  }
  return server;
}

// Opens no socket; Start does that afterwards. Members are built in declaration order whatever the
// order written here, so peer_log_ has to be declared before guard_, which receives it.
DeviceServer::DeviceServer(const DeviceServerOptions& options, ServiceHandler handler)
    : options_(options),
      handler_(std::move(handler)),
      peer_log_(std::make_shared<ovra::LogLimiter>(kTag)),
      guard_(options.peers, BindAddress(options.bind_host),
             {options.port, wire::EventPort(options.port)}, peer_log_) {}

// The topic goes into the key handed to the publisher and also into the frame itself. Relay comes
// through here too, so the check for the device's own topics sits there and leaves this method
// open to the device.
ovra::Result<void> DeviceServer::PublishTopic(std::string_view topic, uint32_t cmd_group,
                                              uint32_t cmd, std::string_view payload) {
  wire::FrameHeader header;
  header.kind = wire::FrameKind::kPublication;
  header.cmd_group = cmd_group;
  header.cmd = cmd;
  const int rv =
      publisher_->Publish(wire::TopicKey(topic), wire::EncodeFrame(header, topic, payload));
  if (rv != 0) {
    return ovra::Error{"cannot publish on topic " + std::string(topic) + ": " + nng_strerror(rv)};
  }
  return {};
}

// Keyed by the protocol number instead of a topic, so the frame's topic stays empty.
ovra::Result<void> DeviceServer::PublishRouterEvent(uint16_t prot, std::string_view payload) {
  wire::FrameHeader header;
  header.kind = wire::FrameKind::kRouterEvent;
  header.prot = prot;
  const int rv =
      publisher_->Publish(wire::RouterEventKey(prot), wire::EncodeFrame(header, {}, payload));
  if (rv != 0) {
    return ovra::Error{"cannot publish a router event of protocol " + std::to_string(prot) +
                       ": " + nng_strerror(rv)};
  }
  return {};
}

std::string DeviceServer::Handle(std::string_view request) {
  const auto frame = wire::DecodeFrame(request);
  if (!frame) {
    peer_log_->Log(vog::WARN, __FILE__, __LINE__, "dropping a malformed request of %zu bytes",
                   request.size());
    // No header could be decoded, so the reply carries a default one and cannot echo a request id.
    return Reply({}, wire::kErrSvcPkgInvalid);
  }
  const wire::FrameHeader& header = frame->header;
  switch (header.kind) {
    case wire::FrameKind::kIdentify:
      return Reply(header, wire::kErrOk, wire::EncodeIdentity(options_.identity));
    case wire::FrameKind::kRequest:
      return Serve({header.prot, header.cmd_group, header.cmd, frame->payload},
                   header.request_id);
    case wire::FrameKind::kPublish:
      return Relay(frame->topic, header.cmd_group, header.cmd, frame->payload,
                   header.request_id);
    // Kinds that a client has no reason to send, such as kReply or kPublication, get an error
    // reply with their own header echoed.
    default:
      return Reply(header, wire::kErrSvcPkgInvalid);
  }
}

// Rebuilds the header from the call so that error replies carry the same protocol, command and
// request id as a success.
std::string DeviceServer::Serve(const ServiceCall& call, uint32_t request_id) {
  wire::FrameHeader header;
  header.prot = call.prot;
  header.cmd_group = call.cmd_group;
  header.cmd = call.cmd;
  header.request_id = request_id;
  ServiceReply reply;
  try {
    // An exception derived from std::exception becomes kErrFailed; its text goes to the log and
    // not to the client.
    reply = handler_(call);
  } catch (const std::exception& e) {
    peer_log_->Log(vog::ERROR, __FILE__, __LINE__, "service %u/0x%x/%u failed: %s", call.prot,
                   call.cmd_group, call.cmd, e.what());
    return Reply(header, wire::kErrFailed);
  }
  // A failed status is sent without the handler's payload, and is tested before the size so that
  // an oversized payload cannot hide it. A payload of exactly kMaxPayloadSize still goes out.
  if (reply.status != wire::kErrOk) return Reply(header, reply.status);
  if (reply.payload.size() > wire::kMaxPayloadSize) return Reply(header, wire::kErrNetMsgSize);
  return Reply(header, wire::kErrOk, reply.payload);
}

// Republishes a client's message to subscribers. The reply tells the client whether Publish
// accepted the message, not whether a subscriber received it.
std::string DeviceServer::Relay(std::string_view topic, uint32_t cmd_group, uint32_t cmd,
                                std::string_view payload, uint32_t request_id) {
  wire::FrameHeader header;
  header.cmd_group = cmd_group;
  header.cmd = cmd;
  header.request_id = request_id;
  // A NUL would end the topic early in the subscribers' keys.
  if (topic.empty() || topic.find('\0') != std::string_view::npos) {
    return Reply(header, wire::kErrParameter);
  }
  // Refused before publishing, so that a client cannot pass its data off as the device's own
  // samples.
  if (IsOwnTopic(topic)) {
    // A string_view need not end in NUL, so the length is passed along with the pointer.
    peer_log_->Log(vog::WARN, __FILE__, __LINE__,
                   "refusing a client's publication on the device's own topic %.*s",
                   static_cast<int>(topic.size()), topic.data());
    return Reply(header, wire::kErrOperationDenied);
  }
  if (!PublishTopic(topic, cmd_group, cmd, payload).ok()) {
    return Reply(header, wire::kErrNetFailed);
  }
  return Reply(header, wire::kErrOk);
}

// Compares whole topics: owning "a" does not reserve "a/b".
bool DeviceServer::IsOwnTopic(std::string_view topic) const {
  return std::find(options_.own_topics.begin(), options_.own_topics.end(), topic) !=
         options_.own_topics.end();
}

}  // namespace ovra_device
