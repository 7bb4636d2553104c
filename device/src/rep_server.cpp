#include "rep_server.h"

#include <nng/protocol/reqrep0/rep.h>

#include "transport/socket_closer.h"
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
    auto worker = std::make_unique<Worker>();
    rv = nng_aio_alloc(&worker->aio, nullptr, nullptr);
    if (rv == 0) rv = nng_ctx_open(&worker->ctx, socket);
    if (rv == 0) worker->thread = std::thread(&RepServer::Work, server.get(), std::ref(*worker));
    server->workers_.push_back(std::move(worker));
  }
  if (rv != 0) return rv;
  *out = std::move(server);
  return 0;
}

RepServer::RepServer(nng_socket socket, Handler handler)
    : socket_(socket), handler_(std::move(handler)) {}

RepServer::~RepServer() {
  stopping_ = true;
  for (const auto& worker : workers_) {
    // Cancels what the worker waits for; its next operation fails at once.
    if (worker->aio != nullptr) nng_aio_stop(worker->aio);
    if (worker->thread.joinable()) worker->thread.join();
    nng_ctx_close(worker->ctx);
    if (worker->aio != nullptr) nng_aio_free(worker->aio);
  }
  libwyx::CloseSocketLater(socket_);
}

void RepServer::Work(Worker& worker) {
  nng_aio* aio = worker.aio;
  while (!stopping_) {
    nng_ctx_recv(worker.ctx, aio);
    nng_aio_wait(aio);
    if (nng_aio_result(aio) != 0) continue;  // the loop's test decides
    nng_msg* request = nng_aio_get_msg(aio);
    nng_aio_set_msg(aio, nullptr);
    const std::string reply = handler_(
        {static_cast<const char*>(nng_msg_body(request)), nng_msg_len(request)});
    // The request message carries the reply back: nng keeps its routing
    // information, the body is replaced.
    nng_msg_clear(request);
    if (nng_msg_append(request, reply.data(), reply.size()) != 0) {
      nng_msg_free(request);
      continue;
    }
    nng_aio_set_msg(aio, request);
    nng_ctx_send(worker.ctx, aio);
    nng_aio_wait(aio);
    if (nng_aio_result(aio) != 0) {
      nng_msg_free(nng_aio_get_msg(aio));
      nng_aio_set_msg(aio, nullptr);
    }
  }
}

}  // namespace ovra_device
