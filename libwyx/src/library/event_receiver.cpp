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
  thread_ = std::thread(&EventReceiver::Run, shared_);
}

EventReceiver::~EventReceiver() {
  {
    std::lock_guard<std::recursive_mutex> lock(shared_->dispatch_mu);
    shared_->stopped = true;
  }
  shared_->connection->Close();
  thread_.detach();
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
  for (;;) {
    nng_msg* raw = nullptr;
    const int rv = nng_recvmsg(shared->connection->socket(), &raw, 0);
    if (rv == NNG_ECLOSED) return;
    if (rv != 0) continue;
    const Message event(raw);
    const auto parts = wire::SplitEvent(event.body());
    std::lock_guard<std::recursive_mutex> lock(shared->dispatch_mu);
    if (shared->stopped) return;
    if (parts) shared->handler(parts->key, parts->frame);
  }
}

}  // namespace libwyx
