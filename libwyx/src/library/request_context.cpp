/*
 * Runs blocking requests over one nng context: each step starts an operation on the context's
 * single aio and waits for it to end. Call sends, receives under the same deadline and checks that
 * the reply belongs to the request. As the steps share the aio, calls on one context must not
 * overlap.
 */
#include "library/request_context.h"

#include "library/errors.h"
#include "wire/error_codes.h"

namespace libwyx {

int32_t RequestContext::Open(nng_socket socket, std::unique_ptr<RequestContext>* out) {
  auto context = std::make_unique<RequestContext>();
  if (const int rv = context->aio_.Allocate(); rv != 0) return FromNng(rv);
  if (const int rv = nng_ctx_open(&context->ctx_, socket); rv != 0) return FromNng(rv);
  // Set only once nng has opened the context, so destroying a half-built object does not close one
  // that never existed.
  context->open_ = true;
  *out = std::move(context);
  return wire::kErrOk;
}

RequestContext::~RequestContext() { Close(); }

void RequestContext::Close() {
  if (open_) nng_ctx_close(ctx_);
  open_ = false;
}

int32_t RequestContext::Send(const wire::FrameHeader& header, std::string_view topic,
                             std::string_view payload, const Deadline& deadline) {
  nng_msg* raw = nullptr;
  if (const int rv = nng_msg_alloc(&raw, wire::FrameSize(topic, payload)); rv != 0) {
    return FromNng(rv);
  }
  Message message(raw);
  wire::EncodeFrameInto(header, topic, payload, static_cast<char*>(nng_msg_body(raw)));
  nng_aio_set_msg(aio_.get(), message.Release());
  nng_aio_set_timeout(aio_.get(), deadline.Remaining());
  nng_ctx_send(ctx_, aio_.get());
  nng_aio_wait(aio_.get());
  const int rv = nng_aio_result(aio_.get());
  if (rv != 0) {
    // A failed send leaves the message with the caller.
    Message unsent(nng_aio_get_msg(aio_.get()));
    // `unsent` frees the message at the end of this block; the aio must not keep a pointer to it.
    nng_aio_set_msg(aio_.get(), nullptr);
  }
  return FromNng(rv);
}

int32_t RequestContext::Receive(const Deadline& deadline, Message* reply) {
  // Remaining is read again for this step: if sending took 300 of 1000 ms, about 700 are left for
  // the reply.
  nng_aio_set_timeout(aio_.get(), deadline.Remaining());
  nng_ctx_recv(ctx_, aio_.get());
  nng_aio_wait(aio_.get());
  const int rv = nng_aio_result(aio_.get());
  if (rv != 0) return FromNng(rv);
  *reply = Message(nng_aio_get_msg(aio_.get()));
  // `reply` owns the message now, so the aio lets go of it.
  nng_aio_set_msg(aio_.get(), nullptr);
  return wire::kErrOk;
}

int32_t RequestContext::Call(const wire::FrameHeader& header, std::string_view topic,
                             std::string_view payload, const Deadline& deadline,
                             Message* reply, wire::FrameView* frame) {
  if (const int32_t status = Send(header, topic, payload, deadline); status != wire::kErrOk) {
    return status;
  }
  if (const int32_t status = Receive(deadline, reply); status != wire::kErrOk) return status;
  const auto decoded = wire::DecodeFrame(reply->body());
  if (!decoded || decoded->header.kind != wire::FrameKind::kReply ||
      decoded->header.request_id != header.request_id) {
    return wire::kErrNetPkgInvalid;
  }
  *frame = *decoded;
  // An error reported by the device is returned like a local one, but with `frame` filled in. The
  // frame was decoded from the body of `reply`, so keep `reply` alive while using it.
  return decoded->header.status;
}

}  // namespace libwyx
