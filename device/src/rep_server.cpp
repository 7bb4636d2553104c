/*
 * Runs a fixed set of workers that each repeat one cycle on their own context: receive, call the
 * handler, send the reply. Each operation is started on the worker's nng_aio and waited for, which
 * lets the destructor interrupt it by stopping that aio. Whoever holds the message must free it:
 * nng takes it when a send succeeds, and the worker keeps it when one fails.
 */
#include "rep_server.h"

#include <nng/protocol/reqrep0/rep.h>

#include <string>

#include "transport/message_limits.h"
#include "transport/socket_closer.h"

namespace ovra_device {

int RepServer::Start(const std::string& url, Handler handler, const RepServerOptions& options,
                     PeerGuard& guard, std::unique_ptr<RepServer>* out) {
  nng_socket socket = NNG_SOCKET_INITIALIZER;
  if (const int rv = nng_rep0_open(&socket); rv != 0) return rv;
  auto server = std::make_unique<RepServer>(socket, std::move(handler), options, guard);
  int rv = nng_socket_set_size(socket, NNG_OPT_RECVMAXSZ, libwyx::kMaxRequestMessageSize);
  // Must come before nng_listen, or early connections would go uncounted.
  if (rv == 0) rv = guard.Watch(socket, PeerGuard::WhenIdle::kClose);
  if (rv == 0) rv = nng_listen(socket, url.c_str(), nullptr, 0);
  for (int i = 0; rv == 0 && i < options.workers; ++i) {
    auto worker = std::make_unique<Worker>();
    rv = nng_aio_alloc(&worker->aio, nullptr, nullptr);
    if (rv == 0) rv = nng_ctx_open(&worker->ctx, socket);
    if (rv == 0) worker->thread = std::thread(&RepServer::Work, server.get(), std::ref(*worker));
    // Added even when a step failed, so that the server's destructor releases whatever this worker
    // did get. The heap allocation keeps its address stable for the thread while the vector grows.
    server->workers_.push_back(std::move(worker));
  }
  // Dropping the local server here stops the workers already started and closes the socket; *out
  // is left untouched.
  if (rv != 0) return rv;
  *out = std::move(server);
  return 0;
}

RepServer::RepServer(nng_socket socket, Handler handler, const RepServerOptions& options,
                     PeerGuard& guard)
    : socket_(socket),
      handler_(std::move(handler)),
      reply_timeout_ms_(static_cast<nng_duration>(options.reply_timeout.count())),
      guard_(guard) {}

RepServer::~RepServer() {
  // Set before any aio is stopped: a worker whose operation is cancelled returns to the loop's
  // test and has to find it true.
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
    // Requests may be far apart.
    nng_aio_set_timeout(aio, NNG_DURATION_INFINITE);
    nng_ctx_recv(worker.ctx, aio);
    nng_aio_wait(aio);
    if (nng_aio_result(aio) != 0) continue;  // the loop's test decides
    nng_msg* request = nng_aio_get_msg(aio);
    nng_aio_set_msg(aio, nullptr);
    // Counted on arrival, before the handler runs, so a slow handler starts with a fresh idle
    // time.
    guard_.Touch(nng_msg_get_pipe(request));
    const std::string reply = handler_(
        {static_cast<const char*>(nng_msg_body(request)), nng_msg_len(request)});
    // The request message carries the reply back: nng keeps its routing
    // information, the body is replaced.
    nng_msg_clear(request);
    if (nng_msg_append(request, reply.data(), reply.size()) != 0) {
      nng_msg_free(request);
      continue;
    }
    SendReply(worker, request);
  }
}

void RepServer::SendReply(Worker& worker, nng_msg* reply) {
  nng_aio* aio = worker.aio;
  // Read before the send, because a message that was sent is no longer ours to look at.
  const nng_pipe peer = nng_msg_get_pipe(reply);
  nng_aio_set_msg(aio, reply);
  nng_aio_set_timeout(aio, reply_timeout_ms_);
  nng_ctx_send(worker.ctx, aio);
  nng_aio_wait(aio);
  const int rv = nng_aio_result(aio);
  if (rv == 0) return;
  nng_msg_free(nng_aio_get_msg(aio));
  nng_aio_set_msg(aio, nullptr);
  // Other errors, such as the cancellation during a stop, only drop the reply; a time-out also
  // costs the peer its connection.
  if (rv == NNG_ETIMEDOUT) {
    const std::string reason = "it took no reply for " + std::to_string(reply_timeout_ms_) +
                               " ms; its reply is dropped";
    guard_.Disconnect(peer, reason.c_str());
  }
}

}  // namespace ovra_device
