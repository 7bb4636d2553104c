#include "rep_server.h"

#include <nng/protocol/reqrep0/rep.h>

#include <cstring>

#include "wire/frame.h"

namespace ovra_device {

int RepServer::Start(const std::string& url, Handler handler, int workers,
                     std::unique_ptr<RepServer>* out) {
  nng_socket socket = NNG_SOCKET_INITIALIZER;
  if (const int rv = nng_rep0_open(&socket); rv != 0) return rv;
  auto server = std::make_unique<RepServer>(socket, std::move(handler));
  int rv = nng_socket_set_size(socket, NNG_OPT_RECVMAXSZ, libwyx::wire::kMaxFrameSize);
  if (rv == 0) rv = nng_listen(socket, url.c_str(), nullptr, 0);
  for (int i = 0; rv == 0 && i < workers; ++i) {
    nng_ctx ctx = NNG_CTX_INITIALIZER;
    nng_aio* aio = nullptr;
    rv = nng_aio_alloc(&aio, nullptr, nullptr);
    if (rv == 0) rv = nng_ctx_open(&ctx, socket);
    if (rv != 0) {
      if (aio != nullptr) nng_aio_free(aio);
      break;
    }
    server->workers_.emplace_back(&RepServer::Work, server.get(), ctx, aio);
  }
  if (rv != 0) return rv;
  *out = std::move(server);
  return 0;
}

RepServer::RepServer(nng_socket socket, Handler handler)
    : socket_(socket), handler_(std::move(handler)) {}

RepServer::~RepServer() {
  nng_close(socket_);
  for (std::thread& worker : workers_) worker.join();
}

void RepServer::Work(nng_ctx ctx, nng_aio* aio) {
  for (;;) {
    nng_ctx_recv(ctx, aio);
    nng_aio_wait(aio);
    if (nng_aio_result(aio) == NNG_ECLOSED) break;
    if (nng_aio_result(aio) != 0) continue;
    nng_msg* request = nng_aio_get_msg(aio);
    const std::string reply = handler_(
        {static_cast<const char*>(nng_msg_body(request)), nng_msg_len(request)});
    // The request message carries the reply back: nng keeps its routing
    // header, the body is replaced.
    nng_msg_clear(request);
    if (nng_msg_append(request, reply.data(), reply.size()) != 0) {
      nng_msg_free(request);
      continue;
    }
    nng_aio_set_msg(aio, request);
    nng_ctx_send(ctx, aio);
    nng_aio_wait(aio);
    if (nng_aio_result(aio) != 0) nng_msg_free(nng_aio_get_msg(aio));
  }
  nng_ctx_close(ctx);
  nng_aio_free(aio);
}

}  // namespace ovra_device
