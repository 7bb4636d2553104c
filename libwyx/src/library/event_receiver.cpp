/*
 * Runs a thread that receives events from a subscriber socket and passes each well-formed one to
 * the handler. Start opens the connection, creates the receiver with its thread, then subscribes
 * the keys. The thread and the receiver share one Shared block, whose dispatch_mu orders handler
 * calls against the stop.
 */
#include "library/event_receiver.h"

#include <nng/protocol/pubsub0/sub.h>

#include "library/errors.h"
#include "library/nng_handles.h"
#include "wire/error_codes.h"
#include "wire/event_key.h"

namespace libwyx {

int32_t EventReceiver::Start(const std::string& url, int32_t reconnect_delay_ms,
                             const std::vector<std::string>& keys, Handler handler,
                             std::unique_ptr<EventReceiver>* out) {
  std::unique_ptr<Connection> connection;
  const int32_t status =
      Connection::Open(Connection::Role::kEvents, url, reconnect_delay_ms, &connection);
  if (status != wire::kErrOk) return status;
  auto receiver = std::make_unique<EventReceiver>(std::move(connection), std::move(handler));
  // The constructor cannot return a status; a missing thread tells that the aio was not allocated.
  if (!receiver->started()) return wire::kErrNoMemory;
  for (const std::string& key : keys) {
    if (const int32_t added = receiver->AddKey(key); added != wire::kErrOk) return added;
  }
  *out = std::move(receiver);
  return wire::kErrOk;
}

EventReceiver::EventReceiver(std::unique_ptr<Connection> connection, Handler handler)
    : shared_(std::make_shared<Shared>()) {
  shared_->connection = std::move(connection);
  shared_->handler = std::move(handler);
  // Started last, since Run uses the connection and the handler from Shared at once.
  if (shared_->aio.Allocate() == 0) thread_ = std::thread(&EventReceiver::Run, shared_);
}

EventReceiver::~EventReceiver() {
  {
    // Taking the lock waits for a handler call on the thread. Within the handler itself the
    // recursive lock succeeds at once.
    std::lock_guard<std::recursive_mutex> lock(shared_->dispatch_mu);
    shared_->stopped = true;
  }
  if (thread_.joinable()) {
    // A thread cannot join itself. Detached, it goes on with its own reference to Shared and
    // leaves at the next check of stopped.
    if (std::this_thread::get_id() == thread_.get_id()) {
      thread_.detach();
    } else {
      nng_aio_stop(shared_->aio.get());
      thread_.join();
    }
  }
  shared_->connection->Close();
}

int32_t EventReceiver::AddKey(const std::string& key) {
  return FromNng(nng_socket_set(connection().socket(), NNG_OPT_SUB_SUBSCRIBE, key.data(),
                                key.size()));
}

int32_t EventReceiver::RemoveKey(const std::string& key) {
  return FromNng(nng_socket_set(connection().socket(), NNG_OPT_SUB_UNSUBSCRIBE, key.data(),
                                key.size()));
}

void EventReceiver::Run(std::shared_ptr<Shared> shared) {
  nng_aio* aio = shared->aio.get();
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> lock(shared->dispatch_mu);
      if (shared->stopped) return;  // stopped by the handler itself
    }
    nng_recv_aio(shared->connection->socket(), aio);
    nng_aio_wait(aio);
    const int rv = nng_aio_result(aio);
    if (rv == NNG_ECLOSED || rv == NNG_ECANCELED) return;
    if (rv != 0) continue;
    const Message event(nng_aio_get_msg(aio));
    nng_aio_set_msg(aio, nullptr);
    const auto parts = wire::SplitEvent(event.body());
    std::lock_guard<std::recursive_mutex> lock(shared->dispatch_mu);
    // The stop may have come while this event was being received; checked under the lock, it keeps
    // the handler from starting after the destructor has set it.
    if (shared->stopped) return;
    if (parts) shared->handler(parts->key, parts->frame);
  }
}

}  // namespace libwyx
