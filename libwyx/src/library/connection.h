// One nng socket dialed to a device, with the state of its connection.
//
// The dial is non-blocking: the socket connects, and after a loss reconnects,
// in the background with a fixed delay (reconnect minimum = maximum, so there
// is no growing back-off). Callers wait for the connection with their own
// time-out.

#ifndef LIBWYX_LIBRARY_CONNECTION_H_
#define LIBWYX_LIBRARY_CONNECTION_H_

#include <nng/nng.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "library/deadline.h"
#include "library/nng_handles.h"
#include "transport/callback_registry.h"

namespace libwyx {

class Connection {
 public:
  enum class Role {
    kRequests,  // req0: exchanges with the device
    kIdentity,  // req0: identity requests only, so small replies
    kEvents,    // sub0: publications and router events from the device
  };
  // Told of every change of the connection state, on a thread of nng.
  using Listener = std::function<void(bool connected)>;

  static constexpr int32_t kDefaultReconnectDelayMs = 100;
  // For connections that serve one call: a delay longer than any call
  // waits, so that a failed dial is never repeated behind the caller's back.
  static constexpr int32_t kNoRedialMs = 24 * 3600 * 1000;

  // Opens the socket and starts dialing `url`. Status.
  static int32_t Open(Role role, const std::string& url, int32_t reconnect_delay_ms,
                      std::unique_ptr<Connection>* out);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  nng_socket socket() const { return socket_.get(); }
  bool connected() const;
  // True once connected, false when the deadline passed first or the
  // connection was closed.
  bool WaitConnected(const Deadline& deadline) const;

  int32_t SetReconnectDelay(int32_t delay_ms);
  // Drops the current connection attempt or connection and dials afresh.
  int32_t Redial();
  void SetListener(Listener listener);

  // Closes the socket (in the background, see Socket::Close); no listener
  // call is running or will run afterwards.
  void Close();

 // Use Open; takes over an opened socket.
  Connection(nng_socket socket, std::string url, int32_t reconnect_delay_ms);

 private:
  // What nng's pipe notifications touch. nng may deliver a notification
  // after the socket is closed, so they reach it through a registry entry
  // that Close removes, never through a pointer to the connection.
  struct State {
    std::mutex mu;
    std::condition_variable changed;
    std::set<uint32_t> pipes;
    Listener listener;
    int listeners_running = 0;
    bool closed = false;
  };
  using Registry = CallbackRegistry<State>;
  static void OnPipeEvent(nng_pipe pipe, nng_pipe_ev event, void* key);
  static void PipeEvent(State& state, nng_pipe pipe, nng_pipe_ev event);
  int32_t DialLocked();

  const std::string url_;
  Socket socket_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
  void* const registry_key_;  // see CallbackRegistry

  std::mutex dial_mu_;  // guards the dialer and the delay
  nng_dialer dialer_ = NNG_DIALER_INITIALIZER;
  int32_t reconnect_delay_ms_;
};

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_CONNECTION_H_
