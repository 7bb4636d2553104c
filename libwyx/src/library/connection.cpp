#include "library/connection.h"

#include <nng/protocol/pubsub0/sub.h>
#include <nng/protocol/reqrep0/req.h>

#include "library/errors.h"
#include "wire/error_codes.h"
#include "wire/frame.h"

namespace libwyx {
namespace {

// Room for an event's key in front of the largest frame.
constexpr size_t kMaxReceiveSize = wire::kMaxFrameSize + wire::kMaxTopicSize + 16;

int OpenSocket(Connection::Role role, nng_socket* socket) {
  const int rv = role == Connection::Role::kEvents ? nng_sub0_open(socket)
                                                    : nng_req0_open(socket);
  if (rv != 0) return rv;
  int set = nng_socket_set_size(*socket, NNG_OPT_RECVMAXSZ, kMaxReceiveSize);
  if (set == 0 && role == Connection::Role::kRequests) {
    // nng resends a request whose reply is late; after a reconnect the device
    // would then run it twice. An exchange is sent once; its time-out is the
    // caller's.
    set = nng_socket_set_ms(*socket, NNG_OPT_REQ_RESENDTIME, NNG_DURATION_INFINITE);
  }
  if (set != 0) nng_close(*socket);
  return set;
}

}  // namespace

Connection::Connection(nng_socket socket, std::string url, int32_t reconnect_delay_ms)
    : url_(std::move(url)), socket_(socket), reconnect_delay_ms_(reconnect_delay_ms) {}

Connection::~Connection() { Close(); }

int32_t Connection::Open(Role role, const std::string& url, int32_t reconnect_delay_ms,
                         std::unique_ptr<Connection>* out) {
  nng_socket socket = NNG_SOCKET_INITIALIZER;
  if (const int rv = OpenSocket(role, &socket); rv != 0) return FromNng(rv);
  auto connection = std::make_unique<Connection>(socket, url, reconnect_delay_ms);
  for (nng_pipe_ev event : {NNG_PIPE_EV_ADD_POST, NNG_PIPE_EV_REM_POST}) {
    const int rv = nng_pipe_notify(socket, event, &Connection::OnPipeEvent, connection.get());
    if (rv != 0) return FromNng(rv);
  }
  {
    std::lock_guard<std::mutex> lock(connection->dial_mu_);
    if (const int32_t status = connection->DialLocked(); status != wire::kErrOk) return status;
  }
  *out = std::move(connection);
  return wire::kErrOk;
}

int32_t Connection::DialLocked() {
  const nng_duration delay = reconnect_delay_ms_;
  // Set on the socket so that the new dialer starts with them.
  int rv = nng_socket_set_ms(socket(), NNG_OPT_RECONNMINT, delay);
  if (rv == 0) rv = nng_socket_set_ms(socket(), NNG_OPT_RECONNMAXT, delay);
  if (rv == 0) rv = nng_dial(socket(), url_.c_str(), &dialer_, NNG_FLAG_NONBLOCK);
  return FromNng(rv);
}

bool Connection::connected() const {
  std::lock_guard<std::mutex> lock(mu_);
  return !pipes_.empty();
}

bool Connection::WaitConnected(const Deadline& deadline) const {
  std::unique_lock<std::mutex> lock(mu_);
  const auto ready = [this] { return closed_ || !pipes_.empty(); };
  if (deadline.unlimited()) {
    changed_.wait(lock, ready);
  } else {
    changed_.wait_until(lock, deadline.at(), ready);
  }
  return !closed_ && !pipes_.empty();
}

int32_t Connection::SetReconnectDelay(int32_t delay_ms) {
  std::lock_guard<std::mutex> lock(dial_mu_);
  reconnect_delay_ms_ = delay_ms;
  int rv = nng_socket_set_ms(socket(), NNG_OPT_RECONNMINT, delay_ms);
  if (rv == 0) rv = nng_socket_set_ms(socket(), NNG_OPT_RECONNMAXT, delay_ms);
  if (rv == 0) rv = nng_dialer_set_ms(dialer_, NNG_OPT_RECONNMINT, delay_ms);
  if (rv == 0) rv = nng_dialer_set_ms(dialer_, NNG_OPT_RECONNMAXT, delay_ms);
  return FromNng(rv);
}

int32_t Connection::Redial() {
  std::lock_guard<std::mutex> lock(dial_mu_);
  nng_dialer_close(dialer_);
  return DialLocked();
}

void Connection::SetListener(Listener listener) {
  std::lock_guard<std::mutex> lock(mu_);
  listener_ = std::move(listener);
}

void Connection::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  changed_.notify_all();
  // nng_close returns once every pipe is gone, its notifications included.
  socket_.Close();
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [this] { return listeners_running_ == 0; });
}

void Connection::OnPipeEvent(nng_pipe pipe, nng_pipe_ev event, void* self) {
  static_cast<Connection*>(self)->PipeEvent(pipe, event);
}

void Connection::PipeEvent(nng_pipe pipe, nng_pipe_ev event) {
  std::unique_lock<std::mutex> lock(mu_);
  const bool was_connected = !pipes_.empty();
  if (event == NNG_PIPE_EV_ADD_POST) {
    pipes_.insert(nng_pipe_id(pipe));
  } else {
    pipes_.erase(nng_pipe_id(pipe));
  }
  const bool now_connected = !pipes_.empty();
  changed_.notify_all();
  if (closed_ || was_connected == now_connected || !listener_) return;
  Listener listener = listener_;
  ++listeners_running_;
  lock.unlock();
  listener(now_connected);
  lock.lock();
  --listeners_running_;
  changed_.notify_all();
}

}  // namespace libwyx
