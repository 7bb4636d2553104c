#include "library/instance.h"

#include <cstring>
#include <utility>
#include <vector>

#include "library/deadline.h"
#include "library/errors.h"
#include "library/identify.h"
#include "library/reachability.h"
#include "wire/error_codes.h"
#include "wire/event_key.h"
#include "wire/frame.h"

namespace libwyx {
namespace {

// The instance whose callback the current thread is running.
thread_local const Instance* callback_owner = nullptr;

// Marks the thread as running a callback of `owner` and puts the former mark back at the end, so
// callbacks can nest. If a callback of instance A leads to one of B on the same thread, InCallback
// holds for B during the inner call and for A again once it returns.
class CallbackScope {
 public:
  explicit CallbackScope(const Instance* owner) : previous_(callback_owner) {
    callback_owner = owner;
  }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
  ~CallbackScope() { callback_owner = previous_; }

 private:
  const Instance* previous_;
};

// The limit is inclusive: a topic of exactly kMaxTopicSize bytes passes, an empty one does not.
bool IsValidTopic(std::string_view topic) {
  return !topic.empty() && topic.size() <= wire::kMaxTopicSize;
}

}  // namespace

int32_t Instance::Create(const Options& options, std::shared_ptr<Instance>* out) {
  const Deadline deadline(options.timeout_ms);
  int32_t status = ProbeReachable(options.endpoint, deadline);
  if (status != wire::kErrOk) return status;
  if (deadline.expired()) return wire::kErrNetTimeout;
  std::unique_ptr<Connection> connection;
  status = Connection::Open(Connection::Role::kRequests, options.endpoint.RequestUrl(),
                            Connection::kNoRedialMs, &connection);
  if (status != wire::kErrOk) return status;
  if (!connection->WaitConnected(HandshakeDeadline(deadline))) {
    return WhyNoHandshake(options.endpoint, deadline);
  }
  // Reconnecting is for a connection that was made and then lost, not for a
  // first dial that failed: that is the caller's to retry or not.
  status = connection->SetReconnectDelay(Connection::kDefaultReconnectDelayMs);
  if (status != wire::kErrOk) return status;
  std::unique_ptr<RequestContext> exchange_context;
  std::unique_ptr<RequestContext> control_context;
  status = RequestContext::Open(connection->socket(), &exchange_context);
  if (status == wire::kErrOk) status = RequestContext::Open(connection->socket(), &control_context);
  if (status != wire::kErrOk) return status;
  // Another device may have taken the address since the identifier was
  // learned.
  wire::Identity identity;
  status = AskIdentity(*control_context, 0, deadline, &identity);
  if (status != wire::kErrOk) return status;
  if (identity.id != options.id) return wire::kErrIdMismatch;

  auto instance = std::make_shared<Instance>(options, std::move(connection),
                                             std::move(exchange_context),
                                             std::move(control_context));
  instance->AnnounceConnection(true);
  std::weak_ptr<Instance> weak = instance;
  instance->connection_->SetListener([weak](bool connected) {
    if (const auto self = weak.lock()) self->AnnounceConnection(connected);
  });
  *out = std::move(instance);
  return wire::kErrOk;
}

// `exchange_` keeps a reference to `*connection_`, so `connection_` must stay declared before it
// in the class: members are built in that order and destroyed in reverse.
Instance::Instance(const Options& options, std::unique_ptr<Connection> connection,
                   std::unique_ptr<RequestContext> exchange_context,
                   std::unique_ptr<RequestContext> control_context)
    : options_(options),
      reconnect_delay_ms_(Connection::kDefaultReconnectDelayMs),
      connection_(std::move(connection)),
      exchange_(*connection_, std::move(exchange_context)),
      control_context_(std::move(control_context)) {
  std::memcpy(device_record_.octets, options.id.data(), options.id.size());
}

Instance::~Instance() { Close(); }

// Event delivery stops first, then the request contexts close, and last the socket beneath them.
// The destructor calls this again after an explicit Close; by then the receivers are null and
// resetting them does nothing.
void Instance::Close() {
  LoopStop();
  std::unique_ptr<EventReceiver> router_receiver;
  {
    std::lock_guard<std::recursive_mutex> lock(routers_mu_);
    // With the table emptied first, an event that is dispatched before the receiver is gone finds
    // no callback.
    routers_.clear();
    router_receiver = std::move(router_receiver_);
  }
  router_receiver.reset();
  exchange_.Close();
  {
    // Waits for a running Publish, which uses the same context, instead of closing it in the
    // middle of a call.
    std::lock_guard<std::mutex> lock(control_mu_);
    control_context_->Close();
  }
  // Removed before the socket closes, so that closing on purpose is not announced as a lost
  // connection.
  connection_->SetListener(nullptr);
  connection_->Close();
}

bool Instance::InCallback() const { return callback_owner == this; }

int32_t Instance::SyncSend(uint16_t prot, uint32_t cmd_group, uint32_t cmd, const char* bytes,
                           uint32_t length, int32_t timeout_ms) {
  return exchange_.Send(prot, cmd_group, cmd, bytes, length, timeout_ms);
}

int32_t Instance::SyncRecv(uint16_t* prot, char* buffer, uint32_t size, int32_t timeout_ms) {
  return exchange_.Receive(prot, buffer, size, timeout_ms);
}

int32_t Instance::Publish(uint32_t cmd_group, uint32_t cmd, std::string_view topic,
                          std::string_view payload) {
  if (!IsValidTopic(topic)) return wire::kErrParameter;
  if (payload.size() > wire::kMaxPayloadSize) return wire::kErrNetMsgSize;
  // Started before the lock is taken: time spent waiting behind another publisher counts against
  // the time-out.
  const Deadline deadline(options_.timeout_ms);
  std::lock_guard<std::mutex> lock(control_mu_);
  wire::FrameHeader header;
  header.kind = wire::FrameKind::kPublish;
  header.cmd_group = cmd_group;
  header.cmd = cmd;
  header.request_id = NextControlId();
  Message reply;
  wire::FrameView frame;
  // Publishing ends only when the device has answered, and the status in its reply is the result.
  // Nothing else in the reply is used.
  return control_context_->Call(header, topic, payload, deadline, &reply, &frame);
}

int32_t Instance::StartReceiver(const std::vector<std::string>& keys,
                                void (Instance::*dispatch)(std::string_view, std::string_view),
                                std::unique_ptr<EventReceiver>* out) {
  std::weak_ptr<Instance> weak = weak_from_this();
  auto handler = [weak, dispatch](std::string_view key, std::string_view frame) {
    if (const auto self = weak.lock()) ((*self).*dispatch)(key, frame);
  };
  // Unlike the request connection, which first dials with kNoRedialMs, this one starts with the
  // current reconnect delay.
  const int32_t status = EventReceiver::Start(options_.endpoint.EventUrl(), reconnect_delay_ms_,
                                              keys, std::move(handler), out);
  if (status != wire::kErrOk) return status;
  // Events published before the connection is up are not seen; waiting here
  // lets callers publish right after starting. A device that stays away is
  // not an error: the receiver connects when it comes.
  (*out)->connection().WaitConnected(Deadline(options_.timeout_ms));
  return wire::kErrOk;
}

// Starting a running loop succeeds and changes nothing. The lock is held through the wait for the
// connection, up to the instance's time-out, so no topic can slip in between collecting the keys
// and setting `loop_`; subscribers and dispatch wait meanwhile.
int32_t Instance::LoopStart() {
  std::lock_guard<std::recursive_mutex> lock(topics_mu_);
  if (loop_) return wire::kErrOk;
  std::vector<std::string> keys;
  for (const auto& [topic, subscription] : topics_) keys.push_back(wire::TopicKey(topic));
  return StartReceiver(keys, &Instance::DispatchPublication, &loop_);
}

int32_t Instance::LoopStop() {
  std::unique_ptr<EventReceiver> loop;
  {
    std::lock_guard<std::recursive_mutex> lock(topics_mu_);
    // From here `loop_` is null: a Subscribe on another thread only records its topic, and the
    // next LoopStart takes the key from the table.
    loop = std::move(loop_);
  }
  // Joined outside the lock: the loop may be waiting for it.
  loop.reset();
  return wire::kErrOk;
}

int32_t Instance::Subscribe(std::string_view topic, SubscribeCallback callback, void* context) {
  if (!IsValidTopic(topic) || callback == nullptr) return wire::kErrParameter;
  std::lock_guard<std::recursive_mutex> lock(topics_mu_);
  // Subscribing to a known topic replaces its callback and context; the receiver already has the
  // key, so only a new topic adds one. Without a loop the entry just waits in the table.
  const auto [it, inserted] = topics_.insert_or_assign(std::string(topic),
                                                       Subscription{callback, context});
  if (inserted && loop_) {
    if (const int32_t status = loop_->AddKey(wire::TopicKey(topic)); status != wire::kErrOk) {
      // Taken back so that the table does not list a topic the receiver has no key for, and a
      // later attempt counts as new again.
      topics_.erase(it);
      return status;
    }
  }
  return wire::kErrOk;
}

int32_t Instance::Unsubscribe(std::string_view topic) {
  std::lock_guard<std::recursive_mutex> lock(topics_mu_);
  const auto it = topics_.find(topic);
  if (it == topics_.end()) return wire::kErrNoObject;
  // The entry goes before the key: even if RemoveKey fails, events that still arrive for the topic
  // find no callback.
  topics_.erase(it);
  if (loop_) return loop_->RemoveKey(wire::TopicKey(topic));
  return wire::kErrOk;
}

void Instance::DispatchPublication(std::string_view key, std::string_view bytes) {
  const auto frame = wire::DecodeFrame(bytes);
  // Frames that do not decode, are of another kind, or came under a key that does not belong to
  // their own topic are dropped silently.
  if (!frame || frame->header.kind != wire::FrameKind::kPublication ||
      key != wire::TopicKey(frame->topic)) {
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(topics_mu_);
  // nng matched a prefix of the key; the topic must match whole.
  const auto it = topics_.find(frame->topic);
  // The topic may also have been unsubscribed while its event was on the way.
  if (it == topics_.end()) return;
  const std::string topic(frame->topic);  // NUL-terminated for the callback
  const CallbackScope scope(this);
  // The callback may unsubscribe this very topic and so invalidate `it`. Everything is read from
  // `it` before the call, the topic is a local copy, and `it` is not touched afterwards.
  it->second.callback(frame->header.cmd_group, frame->header.cmd, topic.c_str(),
                      frame->payload.data(), static_cast<uint32_t>(frame->payload.size()),
                      it->second.context);
}

int32_t Instance::RegisterRouterEvent(uint16_t prot, RouterEventCallback callback,
                                      void* context) {
  if (callback == nullptr) return wire::kErrParameter;
  std::lock_guard<std::recursive_mutex> lock(routers_mu_);
  const bool added = routers_.insert_or_assign(prot, RouterRegistration{callback, context}).second;
  if (!added) return wire::kErrOk;
  // The first registration starts the receiver, later ones add a key to it. With an empty table,
  // registering 5 starts it, 7 then adds a key, and 5 again only swaps the callback and returned
  // above.
  const int32_t status = router_receiver_
                             ? router_receiver_->AddKey(wire::RouterEventKey(prot))
                             : StartReceiver({wire::RouterEventKey(prot)},
                                             &Instance::DispatchRouterEvent, &router_receiver_);
  // Without this a retry would look like a replacement and report success although no key was set.
  if (status != wire::kErrOk) routers_.erase(prot);
  return status;
}

int32_t Instance::UnregisterRouterEvent(uint16_t prot) {
  std::unique_ptr<EventReceiver> idle;
  int32_t status = wire::kErrOk;
  {
    std::lock_guard<std::recursive_mutex> lock(routers_mu_);
    if (routers_.erase(prot) == 0) return wire::kErrNoObject;
    if (routers_.empty()) {
      // The last registration takes the receiver with it; a later one starts a new receiver.
      idle = std::move(router_receiver_);
    } else {
      // Not null here: entries stay in the table only while there is a receiver, and both change
      // under this lock.
      status = router_receiver_->RemoveKey(wire::RouterEventKey(prot));
    }
  }
  idle.reset();
  return status;
}

void Instance::DispatchRouterEvent(std::string_view key, std::string_view bytes) {
  const auto frame = wire::DecodeFrame(bytes);
  if (!frame || frame->header.kind != wire::FrameKind::kRouterEvent ||
      key != wire::RouterEventKey(frame->header.prot)) {
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(routers_mu_);
  const auto it = routers_.find(frame->header.prot);
  if (it == routers_.end()) return;
  const CallbackScope scope(this);
  it->second.callback(frame->header.prot, frame->payload.data(),
                      static_cast<uint32_t>(frame->payload.size()), it->second.context);
}

// Takes no lock, as the options and the device record do not change after construction. The record
// is a member, so the pointer is good only while the instance lives.
void Instance::AnnounceConnection(bool connected) {
  if (options_.callback == nullptr) return;
  const CallbackScope scope(this);
  options_.callback(&device_record_, options_.user,
                    connected ? wire::kErrOk : wire::kErrNetNotConnected);
}

int32_t Instance::SetReconnectDelay(int32_t delay_ms) {
  if (delay_ms <= 0) return wire::kErrParameter;
  // Stored first, so receivers started later use it too. It is atomic because StartReceiver reads
  // it under a table lock that is not held here.
  reconnect_delay_ms_ = delay_ms;
  int32_t status = connection_->SetReconnectDelay(delay_ms);
  {
    std::lock_guard<std::recursive_mutex> lock(topics_mu_);
    if (status == wire::kErrOk && loop_) status = loop_->connection().SetReconnectDelay(delay_ms);
  }
  // The topics lock is already released: the two table locks are taken in turn, never nested.
  // After a failure the connections that follow keep their former delay.
  std::lock_guard<std::recursive_mutex> lock(routers_mu_);
  if (status == wire::kErrOk && router_receiver_) {
    status = router_receiver_->connection().SetReconnectDelay(delay_ms);
  }
  return status;
}

bool Instance::Reconnect() {
  const Deadline deadline(options_.timeout_ms);
  if (connection_->Redial() != wire::kErrOk) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(topics_mu_);
    // The receivers are only told to redial. Their results are ignored and not waited for; the
    // request connection alone decides what Reconnect returns.
    if (loop_) loop_->connection().Redial();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(routers_mu_);
    if (router_receiver_) router_receiver_->connection().Redial();
  }
  return connection_->WaitConnected(deadline);
}

}  // namespace libwyx
