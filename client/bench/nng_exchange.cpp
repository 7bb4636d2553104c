/*
 * Carries out monitoring requests over an nng req0 socket. Construction opens and dials it, each
 * exchange numbers and encodes a frame, waits for the reply and unpacks it, and destruction closes
 * the socket. Failed nng calls become exceptions that name the call.
 */
#include "nng_exchange.h"

#include <nng/protocol/reqrep0/req.h>

#include <stdexcept>

#include "monitor_protocol/routes.h"
#include "wire/frame.h"

namespace monitor_client::bench {
namespace {

void Check(int rv, const char* what) {
  if (rv != 0) throw std::runtime_error(std::string(what) + ": " + nng_strerror(rv));
}

}  // namespace

NngRequester::NngRequester(const std::string& url) {
  Check(nng_req0_open(&socket_), "nng_req0_open");
  // No destructor runs when a constructor throws, so the open socket is closed here first.
  if (const int rv = nng_dial(socket_, url.c_str(), nullptr, 0); rv != 0) {
    nng_close(socket_);
    Check(rv, "nng_dial");
  }
}

NngRequester::~NngRequester() { nng_close(socket_); }

std::string NngRequester::Exchange(const std::string& payload) {
  libwyx::wire::FrameHeader header;
  header.kind = libwyx::wire::FrameKind::kRequest;
  header.prot = monitor_protocol::kMonitorProt;
  header.cmd_group = monitor_protocol::kMonitorCmdGroup;
  header.cmd = monitor_protocol::kMonitorCmd;
  // Incremented before use, so the first request on a socket has id 1.
  header.request_id = ++last_request_id_;
  std::string frame = libwyx::wire::EncodeFrame(header, {}, payload);
  Check(nng_send(socket_, frame.data(), frame.size(), 0), "nng_send");

  char* reply = nullptr;
  size_t size = 0;
  // With NNG_FLAG_ALLOC nng allocates the reply, and this function must release it with nng_free.
  Check(nng_recv(socket_, &reply, &size, NNG_FLAG_ALLOC), "nng_recv");
  const auto decoded = libwyx::wire::DecodeFrame({reply, size});
  std::string answer;
  const bool accepted = decoded && decoded->header.kind == libwyx::wire::FrameKind::kReply &&
                        decoded->header.status == 0;
  // The payload is copied before the buffer is freed, and a refusal throws only afterwards, so
  // neither path leaks the reply.
  if (accepted) answer.assign(decoded->payload);
  nng_free(reply, size);
  if (!accepted) throw std::runtime_error("the device refused the request");
  return answer;
}

}  // namespace monitor_client::bench
