#include "peer_guard.h"

#include <arpa/inet.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ovra_device {
namespace {

using Clock = std::chrono::steady_clock;

// "a.b.c.d:port" of the peer, for the log.
std::string PeerName(nng_pipe pipe) {
  nng_sockaddr address{};
  // Without an IPv4 address to show, the log names the peer by its pipe id.
  if (nng_pipe_get_addr(pipe, NNG_OPT_REMADDR, &address) != 0 ||
      address.s_family != NNG_AF_INET) {
    return "peer " + std::to_string(nng_pipe_id(pipe));
  }
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.s_in.sa_addr, host, sizeof(host));
  return std::string(host) + ":" + std::to_string(ntohs(address.s_in.sa_port));
}

// The pipe's TCP connection as UnfinishedHandshakes sees it.
ConnectionKey KeyOf(nng_pipe pipe) {
  nng_sockaddr local{};
  nng_sockaddr peer{};
  if (nng_pipe_get_addr(pipe, NNG_OPT_LOCADDR, &local) != 0 ||
      nng_pipe_get_addr(pipe, NNG_OPT_REMADDR, &peer) != 0 || local.s_family != NNG_AF_INET ||
      peer.s_family != NNG_AF_INET) {
    return ConnectionKey{};
  }
  return ConnectionKey{local.s_in.sa_addr, ntohs(local.s_in.sa_port), peer.s_in.sa_addr,
                       ntohs(peer.s_in.sa_port)};
}

}  // namespace

// What nng's pipe notifications touch; reached through the registry.
struct PeerGuard::State {
  struct Peer {
    nng_pipe pipe;
    ConnectionKey key;
    // Copied from the socket's setting on admission, so the idle sweep needs no socket lookup.
    bool closes_when_idle;
    Clock::time_point last_request;
    bool closing = false;
  };

  State(int max, std::shared_ptr<ovra::LogLimiter> limiter)
      : max_connections(max), log(std::move(limiter)) {}

  // A new connection, once its handshake is done.
  void Admit(nng_pipe pipe) {
    std::unique_lock<std::mutex> lock(mu);
    if (static_cast<int>(peers.size()) >= max_connections) {
      lock.unlock();
      log->Log(vog::WARN, __FILE__, __LINE__,
               "refusing a connection from %s: %d connections are open",
               PeerName(pipe).c_str(), max_connections);
      nng_pipe_close(pipe);
      return;
    }
    const auto socket = sockets.find(nng_socket_id(nng_pipe_socket(pipe)));
    const bool closes_when_idle = socket != sockets.end() && socket->second == WhenIdle::kClose;
    peers.emplace(nng_pipe_id(pipe), Peer{pipe, KeyOf(pipe), closes_when_idle, Clock::now()});
  }

  void Remove(nng_pipe pipe) {
    std::lock_guard<std::mutex> lock(mu);
    peers.erase(nng_pipe_id(pipe));
  }

  const int max_connections;
  const std::shared_ptr<ovra::LogLimiter> log;
  std::mutex mu;
  std::map<int, WhenIdle> sockets;  // by socket id
  std::unordered_map<int, Peer> peers;  // by pipe id
};

// With a limit of 256, 224 connections are allowed, so a wish for 128 stands; with a limit of 20
// the difference is -12 and the result is raised to 1. An unreadable or infinite limit leaves the
// wish as it is.
int PeerGuard::ConnectionCap(int wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  const auto allowed = static_cast<long long>(limit.rlim_cur) - kReservedDescriptors;
  return static_cast<int>(std::max(1LL, std::min<long long>(wanted, allowed)));
}

PeerGuard::PeerGuard(const PeerLimits& limits, uint32_t address, std::vector<uint16_t> ports,
                     std::shared_ptr<ovra::LogLimiter> log)
    : state_(std::make_shared<State>(limits.max_connections, std::move(log))),
      registry_key_(Registry::Get().Add(state_)),
      idle_timeout_(limits.idle_timeout),
      handshake_timeout_(limits.handshake_timeout),
      handshakes_(address, std::move(ports), limits.handshake_timeout),
      thread_(&PeerGuard::Run, this) {}

PeerGuard::~PeerGuard() {
  stop_.Set();
  thread_.join();
  Registry::Get().Remove(registry_key_);
}

int PeerGuard::Watch(nng_socket socket, WhenIdle when_idle) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    // Stored before the notifications are registered, because Admit looks the setting up for each
    // new pipe.
    state_->sockets[nng_socket_id(socket)] = when_idle;
  }
  for (nng_pipe_ev event : {NNG_PIPE_EV_ADD_PRE, NNG_PIPE_EV_REM_POST}) {
    if (const int rv = nng_pipe_notify(socket, event, &PeerGuard::OnPipeEvent, registry_key_);
        rv != 0) {
      return rv;
    }
  }
  return 0;
}

void PeerGuard::OnPipeEvent(nng_pipe pipe, nng_pipe_ev event, void* key) {
  const auto state = Registry::Get().Find(key);
  if (state == nullptr) return;
  if (event == NNG_PIPE_EV_ADD_PRE) {
    state->Admit(pipe);
  } else {
    state->Remove(pipe);
  }
}

void PeerGuard::Touch(nng_pipe pipe) {
  std::lock_guard<std::mutex> lock(state_->mu);
  const auto peer = state_->peers.find(nng_pipe_id(pipe));
  // A pipe that is already gone is skipped; entering it again here would leave an entry that no
  // notification removes.
  if (peer != state_->peers.end()) peer->second.last_request = Clock::now();
}

void PeerGuard::Disconnect(nng_pipe pipe, const char* reason) {
  state_->log->Log(vog::WARN, __FILE__, __LINE__, "closing the connection of %s: %s",
                   PeerName(pipe).c_str(), reason);
  nng_pipe_close(pipe);
}

void PeerGuard::Run() {
  // Often enough that a peer is closed soon after its time-out, that a
  // flood of connections that never do their handshake is cut back before
  // it takes every descriptor, and that a flood's count of suppressed lines
  // is not held back for long.
  // A sweep of the handshakes looks at every descriptor of the process, so
  // not more often than that.
  const auto period = std::clamp<std::chrono::milliseconds>(
      std::min(idle_timeout_ / 4, handshake_timeout_ / 5), std::chrono::milliseconds(50),
      std::chrono::seconds(1));
  // Under a clock that stands still no peer ever looks idle, but the rounds
  // go on: the stop flag's wait reads no clock.
  while (!stop_.WaitFor(period)) {
    CloseIdlePeers();
    CloseUnfinishedHandshakes();
    state_->log->Flush();
  }
}

void PeerGuard::CloseIdlePeers() {
  const auto oldest_allowed = Clock::now() - idle_timeout_;
  std::vector<nng_pipe> idle;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    for (auto& [id, peer] : state_->peers) {
      if (peer.closes_when_idle && !peer.closing && peer.last_request < oldest_allowed) {
        // Keeps later sweeps from closing and logging the same peer again while its removal is
        // pending.
        peer.closing = true;
        idle.push_back(peer.pipe);
      }
    }
  }
  const std::string reason =
      "no request completed for " + std::to_string(idle_timeout_.count()) + " ms";
  // Done after state_->mu is released, since Disconnect logs and closes, and the removal
  // notification needs that mutex.
  for (nng_pipe pipe : idle) Disconnect(pipe, reason.c_str());
}

void PeerGuard::CloseUnfinishedHandshakes() {
  std::set<ConnectionKey> finished;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    for (const auto& [id, peer] : state_->peers) finished.insert(peer.key);
  }
  for (const UnfinishedHandshakes::Closed& closed :
       handshakes_.Sweep(finished, state_->max_connections)) {
    if (closed.late) {
      state_->log->Log(vog::WARN, __FILE__, __LINE__,
                       "closing the connection of %s: no handshake within %lld ms",
                       closed.key.PeerName().c_str(),
                       static_cast<long long>(handshake_timeout_.count()));
    } else {
      state_->log->Log(vog::WARN, __FILE__, __LINE__,
                       "closing the connection of %s before its handshake: %d connections "
                       "are open",
                       closed.key.PeerName().c_str(), state_->max_connections);
    }
  }
}

}  // namespace ovra_device
