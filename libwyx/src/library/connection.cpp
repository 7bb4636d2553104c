/*
 * Opens an nng socket for one role, dials the device in the background and follows the connection
 * through pipe notifications. Open registers the notifications and then dials; from there nng
 * calls OnPipeEvent, which finds the shared State by its registry key, and PipeEvent updates the
 * set of live pipes, wakes waiters and tells the listener. Close undoes this in a fixed order.
 */
#include "library/connection.h"

#include <nng/protocol/pubsub0/sub.h>
#include <nng/protocol/reqrep0/req.h>

#include "library/errors.h"
#include "transport/message_limits.h"
#include "wire/error_codes.h"
#include "wire/frame.h"

namespace libwyx {
namespace {

size_t ReceiveLimit(Connection::Role role) {
  switch (role) {
    case Connection::Role::kRequests:
      return kMaxRequestMessageSize;
    case Connection::Role::kIdentity:
      return kMaxIdentityMessageSize;
    case Connection::Role::kEvents:
      return kMaxEventMessageSize;
  }
  return kMaxRequestMessageSize;
}

// Returns an nng error, not a catalogue number. On failure no socket is left open, so the caller
// has nothing to close.
int OpenSocket(Connection::Role role, nng_socket* socket) {
  const int rv = role == Connection::Role::kEvents ? nng_sub0_open(socket)
                                                    : nng_req0_open(socket);
  if (rv != 0) return rv;
  int set = nng_socket_set_size(*socket, NNG_OPT_RECVMAXSZ, ReceiveLimit(role));
  if (set == 0 && role != Connection::Role::kEvents) {
    // nng resends a request whose reply is late; after a reconnect the device
    // would then run it twice. An exchange is sent once; its time-out is the
    // caller's.
    set = nng_socket_set_ms(*socket, NNG_OPT_REQ_RESENDTIME, NNG_DURATION_INFINITE);
  }
  if (set != 0) nng_close(*socket);
  return set;
}

}  // namespace

// Members are initialized in the order of their declaration: state_ comes before registry_key_, so
// the state exists when it is added to the registry.
Connection::Connection(nng_socket socket, std::string url, int32_t reconnect_delay_ms)
    : url_(std::move(url)),
      socket_(socket),
      registry_key_(Registry::Get().Add(state_)),
      reconnect_delay_ms_(reconnect_delay_ms) {}

Connection::~Connection() { Close(); }

int32_t Connection::Open(Role role, const std::string& url, int32_t reconnect_delay_ms,
                         std::unique_ptr<Connection>* out) {
  nng_socket socket = NNG_SOCKET_INITIALIZER;
  if (const int rv = OpenSocket(role, &socket); rv != 0) return FromNng(rv);
  auto connection = std::make_unique<Connection>(socket, url, reconnect_delay_ms);
  // Registered before the dial, so that the first pipe cannot come up unnoticed.
  for (nng_pipe_ev event : {NNG_PIPE_EV_ADD_POST, NNG_PIPE_EV_REM_POST}) {
    const int rv =
        nng_pipe_notify(socket, event, &Connection::OnPipeEvent, connection->registry_key_);
    if (rv != 0) return FromNng(rv);
  }
  {
    std::lock_guard<std::mutex> lock(connection->dial_mu_);
    if (const int32_t status = connection->DialLocked(); status != wire::kErrOk) return status;
  }
  *out = std::move(connection);
  return wire::kErrOk;
}

// The caller holds dial_mu_. Success means that dialing has started, not that the device answered.
int32_t Connection::DialLocked() {
  const nng_duration delay = reconnect_delay_ms_;
  // Set on the socket so that the new dialer starts with them.
  int rv = nng_socket_set_ms(socket(), NNG_OPT_RECONNMINT, delay);
  if (rv == 0) rv = nng_socket_set_ms(socket(), NNG_OPT_RECONNMAXT, delay);
  if (rv == 0) rv = nng_dial(socket(), url_.c_str(), &dialer_, NNG_FLAG_NONBLOCK);
  return FromNng(rv);
}

bool Connection::connected() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return !state_->pipes.empty();
}

bool Connection::WaitConnected(const Deadline& deadline) const {
  State& state = *state_;
  std::unique_lock<std::mutex> lock(state.mu);
  const auto ready = [&state] { return state.closed || !state.pipes.empty(); };
  // A deadline without limit has an at() that is already past, so it needs the wait without a
  // time. With a time-out of 0, wait_until still checks the state once.
  if (deadline.unlimited()) {
    state.changed.wait(lock, ready);
  } else {
    state.changed.wait_until(lock, deadline.at(), ready);
  }
  return !state.closed && !state.pipes.empty();
}

// The socket options serve the dialer of a later Redial, the dialer options the one in use now.
// The new delay stays stored even when setting an option fails.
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
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->listener = std::move(listener);
}

// A listener must not call this on its own connection: the wait at the end counts that listener's
// call too and would not finish.
void Connection::Close() {
  Registry::Get().Remove(registry_key_);
  State& state = *state_;
  {
    std::lock_guard<std::mutex> lock(state.mu);
    state.closed = true;
  }
  state.changed.notify_all();
  socket_.Close();
  // Notifications that come later find no registry entry; wait for those
  // already running.
  std::unique_lock<std::mutex> lock(state.mu);
  state.changed.wait(lock, [&state] { return state.listeners_running == 0; });
}

void Connection::OnPipeEvent(nng_pipe pipe, nng_pipe_ev event, void* key) {
  if (const auto state = Registry::Get().Find(key)) {
    PipeEvent(*state, pipe, event);
  }
}

void Connection::PipeEvent(State& state, nng_pipe pipe, nng_pipe_ev event) {
  std::unique_lock<std::mutex> lock(state.mu);
  const bool was_connected = !state.pipes.empty();
  if (event == NNG_PIPE_EV_ADD_POST) {
    state.pipes.insert(nng_pipe_id(pipe));
  } else {
    state.pipes.erase(nng_pipe_id(pipe));
  }
  // The listener hears of a change between no pipe and some pipe. If pipe 8 is added before pipe 7
  // is removed, the set goes {7}, {7, 8}, {8} and no call is made.
  const bool now_connected = !state.pipes.empty();
  state.changed.notify_all();
  if (state.closed || was_connected == now_connected || !state.listener) return;
  // Called through a copy and without the lock, so the listener may use connected() or
  // SetListener(). The count goes up before the unlock, so Close cannot miss this call.
  Listener listener = state.listener;
  ++state.listeners_running;
  lock.unlock();
  listener(now_connected);
  lock.lock();
  --state.listeners_running;
  state.changed.notify_all();
}

}  // namespace libwyx
