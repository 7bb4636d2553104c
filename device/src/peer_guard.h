// Bounds what peers can hold on the device's listening sockets:
//   - the number of connections, over every socket it watches, so that
//     descriptors remain for the rest of the device (the sampler's files);
//   - how long a connection of the request port may go without completing a
//     request. That closes idle peers, and peers that stall in the middle of
//     a message, which nng holds in full meanwhile;
//   - how long a connection may take to do its handshake.
// Connections still in their handshake count against the cap too (see
// UnfinishedHandshakes): the oldest of them are closed while the cap is
// exceeded. Connections beyond the cap are closed as soon as their
// handshake is done.

#ifndef OVRA_DEVICE_SRC_PEER_GUARD_H_
#define OVRA_DEVICE_SRC_PEER_GUARD_H_

#include <nng/nng.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log_limiter.h"
#include "base/stop_flag.h"
#include "peer_limits.h"
#include "transport/callback_registry.h"
#include "unfinished_handshakes.h"

namespace ovra_device {

class PeerGuard {
 public:
  // Descriptors kept back from connections: the sampler's files, nng's own,
  // the log, and connections still in their handshake.
  static constexpr int kReservedDescriptors = 32;

  // How many of `wanted` connections this process's descriptor limit allows
  // with the reserve kept (at least 1).
  static int ConnectionCap(int wanted);

  enum class WhenIdle { kClose, kKeep };

  // Guards the connections to `ports` of `address` (IPv4, network order:
  // those of the sockets it will watch); `log` takes the lines about
  // refused and closed connections.
  PeerGuard(const PeerLimits& limits, uint32_t address, std::vector<uint16_t> ports,
            std::shared_ptr<ovra::LogLimiter> log);
  PeerGuard(const PeerGuard&) = delete;
  PeerGuard& operator=(const PeerGuard&) = delete;
  // The sockets may outlive the guard: their later notifications are ignored.
  ~PeerGuard();

  // Counts the socket's connections from now on; call it before the socket
  // listens. Connections of a kKeep socket (subscribers, which only receive)
  // are never idle. nng's error code on failure.
  int Watch(nng_socket socket, WhenIdle when_idle);

  // `pipe` completed a request. Thread-safe.
  void Touch(nng_pipe pipe);

  // Closes the peer's connection, and logs why (`reason` completes "closing
  // the connection of <peer>: "). Thread-safe.
  void Disconnect(nng_pipe pipe, const char* reason);

 private:
  struct State;
  using Registry = libwyx::CallbackRegistry<State>;
  static void OnPipeEvent(nng_pipe pipe, nng_pipe_ev event, void* key);

  void Run();
  void CloseIdlePeers();
  void CloseUnfinishedHandshakes();

  const std::shared_ptr<State> state_;
  void* const registry_key_;  // see CallbackRegistry
  const std::chrono::milliseconds idle_timeout_;
  const std::chrono::milliseconds handshake_timeout_;
  UnfinishedHandshakes handshakes_;  // swept by thread_ alone

  ovra::StopFlag stop_;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_PEER_GUARD_H_
