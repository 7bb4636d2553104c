/*
 * Sends one request at a time and receives its reply, matched by request id. Send records the id
 * as pending, Receive uses it up, and Deliver copies the reply out. A reply too large for the
 * buffer stays in kept_reply_ for the next Receive, until a new Send drops it. Failures return the
 * negated code, successes a byte count.
 */
#include "library/exchange.h"

#include <cstring>
#include <string_view>

#include "library/deadline.h"
#include "library/errors.h"
#include "wire/error_codes.h"
#include "wire/frame.h"

namespace libwyx {

Exchange::Exchange(const Connection& connection, std::unique_ptr<RequestContext> context)
    : connection_(connection), context_(std::move(context)) {}

void Exchange::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  context_->Close();
}

int32_t Exchange::Send(uint16_t prot, uint32_t cmd_group, uint32_t cmd, const char* bytes,
                       uint32_t length, int32_t timeout_ms) {
  if (bytes == nullptr && length > 0) return -Fail(wire::kErrParameter);
  if (length > wire::kMaxPayloadSize) return -Fail(wire::kErrNetMsgSize);
  // Taken before the lock, so that waiting for another call on this exchange uses up the time-out
  // too.
  const Deadline deadline(timeout_ms);
  std::lock_guard<std::mutex> lock(mu_);
  kept_reply_.Reset();
  pending_id_.reset();
  // Skips 0 when the counter wraps around.
  if (++last_id_ == 0) ++last_id_;
  wire::FrameHeader header;
  header.kind = wire::FrameKind::kRequest;
  header.prot = prot;
  header.cmd_group = cmd_group;
  header.cmd = cmd;
  header.request_id = last_id_;
  const std::string_view payload(bytes == nullptr ? "" : bytes, length);
  const int32_t status = context_->Send(header, {}, payload, deadline);
  if (status != wire::kErrOk) return -Fail(TransportError(status));
  pending_id_ = last_id_;
  return static_cast<int32_t>(wire::FrameSize({}, payload));
}

int32_t Exchange::Receive(uint16_t* prot, char* buffer, uint32_t size, int32_t timeout_ms) {
  if (buffer == nullptr && size > 0) return -Fail(wire::kErrParameter);
  const Deadline deadline(timeout_ms);
  std::lock_guard<std::mutex> lock(mu_);
  if (!kept_reply_.empty()) return Deliver(prot, buffer, size);
  if (!pending_id_) return -Fail(wire::kErrInvalidSequence);
  const uint32_t id = *pending_id_;
  // Whatever happens now ends the exchange, except a reply that is kept.
  pending_id_.reset();
  Message reply;
  if (const int32_t status = context_->Receive(deadline, &reply); status != wire::kErrOk) {
    return -Fail(TransportError(status));
  }
  const auto frame = wire::DecodeFrame(reply.body());
  // A negative status is refused as malformed: negated by Deliver, it would look like a byte
  // count.
  if (!frame || frame->header.kind != wire::FrameKind::kReply ||
      frame->header.request_id != id || frame->header.status < 0) {
    return -Fail(wire::kErrNetPkgInvalid);
  }
  kept_reply_ = std::move(reply);
  return Deliver(prot, buffer, size);
}

// Needs mu_ held and a kept reply. With a payload of 100 bytes and a size of 40 it returns
// -kErrNoBuffer and keeps the reply; a second call with 100 copies it and returns 100. A reply
// with an error status is dropped at once.
int32_t Exchange::Deliver(uint16_t* prot, char* buffer, uint32_t size) {
  const auto frame = wire::DecodeFrame(kept_reply_.body());  // checked on arrival
  if (prot != nullptr) *prot = frame->header.prot;
  if (frame->header.status != wire::kErrOk) {
    const int32_t status = frame->header.status;
    kept_reply_.Reset();
    return -Fail(status);
  }
  if (frame->payload.size() > size) return -Fail(wire::kErrNoBuffer);
  if (!frame->payload.empty()) {
    std::memcpy(buffer, frame->payload.data(), frame->payload.size());
  }
  const auto count = static_cast<int32_t>(frame->payload.size());
  kept_reply_.Reset();
  return count;
}

int32_t Exchange::TransportError(int32_t status) const {
  // A time-out without a connection is reported as the missing connection, which tells the caller
  // more.
  if (status == wire::kErrNetTimeout && !connection_.connected()) {
    return wire::kErrNetNotConnected;
  }
  return status;
}

}  // namespace libwyx
