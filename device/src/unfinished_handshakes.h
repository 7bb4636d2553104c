// Connections that the device accepted and whose handshake is not done.
// nng tells of a connection only once its handshake is done, so until then
// a peer holds a descriptor that no count sees; these are found among the
// process's own descriptors instead (a TCP socket connected to one of the
// device's ports that is no pipe yet) and shut down when their handshake
// takes too long, or when they would take the room of the connections
// allowed. Shutting a socket down makes nng close it as it would for any
// peer that went away.
//
// A sweep needs no free descriptor: it works through one held from the
// start (shared by every server of the process), so peers that took every
// other one cannot stop it.

#ifndef OVRA_DEVICE_SRC_UNFINISHED_HANDSHAKES_H_
#define OVRA_DEVICE_SRC_UNFINISHED_HANDSHAKES_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace ovra_device {

// One TCP connection of the device, as both ends name it.
struct ConnectionKey {
  uint32_t local_address = 0;  // IPv4, network order
  uint16_t local_port = 0;
  uint32_t peer_address = 0;  // IPv4, network order
  uint16_t peer_port = 0;     // host order

  auto operator<=>(const ConnectionKey&) const = default;
  // "a.b.c.d:port" of the peer.
  std::string PeerName() const;
};

class UnfinishedHandshakes {
 public:
  using Clock = std::chrono::steady_clock;

  // Watches the connections to `ports` of `address` (IPv4, network order;
  // INADDR_ANY: of any address); a handshake may take `deadline`.
  UnfinishedHandshakes(uint32_t address, std::vector<uint16_t> ports, Clock::duration deadline);

  UnfinishedHandshakes(const UnfinishedHandshakes&) = delete;
  UnfinishedHandshakes& operator=(const UnfinishedHandshakes&) = delete;

  struct Closed {
    ConnectionKey key;
    bool late;  // past the deadline, else beyond `max_connections`
  };
  // Shuts down the connections whose handshake is past the deadline, and
  // then the oldest of the others for as long as they and `finished` (the
  // connections whose handshake is done) are more than `max_connections`.
  // Returns those it shut down. Not thread-safe: one thread sweeps.
  std::vector<Closed> Sweep(const std::set<ConnectionKey>& finished, int max_connections);

 private:
  struct Unfinished {
    int fd;
    ino_t inode;
    ConnectionKey key;
    Clock::time_point since;
  };

  std::vector<Unfinished> Find(const std::set<ConnectionKey>& finished);
  // Whether descriptor `fd` is a connection to one of the ports; its key
  // and inode then.
  bool IsConnection(int fd, ConnectionKey* key, ino_t* inode) const;
  struct Tools;
  // Shuts down `one` if its descriptor still holds that socket.
  // REQUIRES: tools_->mu held.
  bool ShutDown(const Unfinished& one);

  const uint32_t address_;
  const std::vector<uint16_t> ports_;
  const Clock::duration deadline_;
  const std::shared_ptr<Tools> tools_;
  std::map<ino_t, Clock::time_point> first_seen_;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_UNFINISHED_HANDSHAKES_H_
