#include "library/identify.h"

#include <memory>

#include "library/connection.h"
#include "library/nng_handles.h"
#include "library/reachability.h"
#include "wire/error_codes.h"
#include "wire/frame.h"

namespace libwyx {

int32_t AskIdentity(RequestContext& context, uint32_t request_id, const Deadline& deadline,
                    wire::Identity* identity) {
  wire::FrameHeader header;
  header.kind = wire::FrameKind::kIdentify;
  header.request_id = request_id;
  Message reply;
  wire::FrameView frame;
  const int32_t status = context.Call(header, {}, {}, deadline, &reply, &frame);
  if (status != wire::kErrOk) return status;
  // A reply can be a proper frame with the right id and still not hold an identity. `identity` is
  // written only after decoding succeeds.
  const auto decoded = wire::DecodeIdentity(frame.payload);
  if (!decoded) return wire::kErrNetPkgInvalid;
  *identity = *decoded;
  return wire::kErrOk;
}

int32_t IdentifyDevice(const Endpoint& endpoint, const Deadline& deadline,
                       wire::Identity* identity) {
  int32_t status = ProbeReachable(endpoint, deadline);
  if (status != wire::kErrOk) return status;
  if (deadline.expired()) return wire::kErrNetTimeout;
  std::unique_ptr<Connection> connection;
  status = Connection::Open(Connection::Role::kIdentity, endpoint.RequestUrl(),
                            Connection::kNoRedialMs, &connection);
  if (status != wire::kErrOk) return status;
  if (!connection->WaitConnected(HandshakeDeadline(deadline))) {
    return WhyNoHandshake(endpoint, deadline);
  }
  std::unique_ptr<RequestContext> context;
  status = RequestContext::Open(connection->socket(), &context);
  if (status != wire::kErrOk) return status;
  return AskIdentity(*context, 1, deadline, identity);
}

}  // namespace libwyx
