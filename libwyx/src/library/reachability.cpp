#include "library/reachability.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "wire/error_codes.h"

namespace libwyx {
namespace {

// Closes the descriptor on every return path. A negative value is allowed, so a failed socket call
// can be wrapped first and checked after.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// poll takes a negative time-out as no limit.
int PollTimeout(const Deadline& deadline) {
  const nng_duration left = deadline.Remaining();
  return left == NNG_DURATION_INFINITE ? -1 : static_cast<int>(left);
}

// Waits for the non-blocking connect on `fd` to end. Status.
int32_t AwaitConnect(int fd, const Deadline& deadline) {
  pollfd pending{fd, POLLOUT, 0};
  for (;;) {
    // The time left is worked out afresh on each round, so signals that interrupt poll cannot
    // stretch the deadline.
    const int ready = poll(&pending, 1, PollTimeout(deadline));
    if (ready > 0) break;
    if (ready == 0) return wire::kErrNetTimeout;
    if (errno != EINTR) return wire::kErrNetFailed;
  }
  // Ready only means the connect is over, not that it worked. SO_ERROR tells which: 0 for success,
  // or for example ECONNREFUSED, which becomes kErrNetNotConnected.
  int error = 0;
  socklen_t size = sizeof(error);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return wire::kErrNetFailed;
  return error == 0 ? wire::kErrOk : wire::kErrNetNotConnected;
}

// Connects `probe` to `endpoint`. Status.
int32_t Connect(const Descriptor& probe, const Endpoint& endpoint, const Deadline& deadline) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  if (inet_pton(AF_INET, endpoint.host.c_str(), &address.sin_addr) != 1) {
    return wire::kErrNetInvalidAddr;
  }
  if (probe.get() < 0) return wire::kErrNetFailed;
  // Closed with a reset rather than a goodbye: the probe then leaves no
  // TIME_WAIT behind to hold an ephemeral port for a minute.
  const linger abortive{.l_onoff = 1, .l_linger = 0};
  setsockopt(probe.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
  if (connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return wire::kErrOk;
  }
  if (errno != EINPROGRESS && errno != EINTR) return wire::kErrNetNotConnected;
  return AwaitConnect(probe.get(), deadline);
}

Descriptor ProbeSocket() {
  return Descriptor(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// The transport's greeting: "\0SP\0", the protocol's number (a requester's)
// and two reserved bytes. A peer of the protocol opens with the same four.
constexpr char kGreeting[] = {0, 'S', 'P', 0, 0, 0x30, 0, 0};
constexpr size_t kGreetingPrefix = 4;

// A look that takes kSecondLookMs at most and never ends past `caller`.
Deadline LookDeadline(const Deadline& caller) {
  return Deadline(caller.unlimited() ? kSecondLookMs
                                     : std::min(kSecondLookMs, caller.Remaining()));
}

// Greets the peer on `probe` as a requester would and reads up to `size`
// bytes of its answer into `first`, until `look`. At most `size` reads,
// each after a poll that the kernel times: the look ends even while the
// clock stands still. The count of bytes read.
size_t Greet(const Descriptor& probe, const Deadline& look, char* first, size_t size) {
  if (send(probe.get(), kGreeting, sizeof(kGreeting), MSG_NOSIGNAL) < 0) return 0;
  size_t got = 0;
  pollfd readable{probe.get(), POLLIN, 0};
  while (got < size && poll(&readable, 1, PollTimeout(look)) > 0) {
    const ssize_t count = recv(probe.get(), first + got, size - got, 0);
    if (count <= 0) break;
    got += static_cast<size_t>(count);
  }
  return got;
}

}  // namespace

int32_t ProbeReachable(const Endpoint& endpoint, const Deadline& deadline) {
  const Descriptor probe = ProbeSocket();
  if (const int32_t status = Connect(probe, endpoint, deadline); status != wire::kErrOk) {
    return status;
  }
  // A device's listener that sees a connection end in the middle of its
  // handshake pauses before it accepts the next one (nng waits 100 ms, on a
  // timer that a clock standing still never ends), so the probe would hold
  // up every caller of the device. It finishes the handshake first: it
  // greets the device, which has greeted it on accepting, and waits for
  // that greeting; the device then reads ours, already on its way, before
  // our reset. Whatever comes, or nothing, the answer is the connect's.
  char greeting[sizeof(kGreeting)];
  Greet(probe, LookDeadline(deadline), greeting, sizeof(greeting));
  return wire::kErrOk;
}

Deadline HandshakeDeadline(const Deadline& caller) {
  if (caller.unlimited()) return caller;
  // Whole milliseconds, rounded down: never later than the caller's.
  const int32_t left = caller.Remaining();
  return Deadline(left - std::min(kSecondLookMs, left / 2));
}

int32_t WhyNoHandshake(const Endpoint& endpoint, const Deadline& caller) {
  const Deadline look = LookDeadline(caller);
  const Descriptor probe = ProbeSocket();
  if (Connect(probe, endpoint, look) != wire::kErrOk) return wire::kErrNetTimeout;
  // Some services speak only when spoken to.
  char first[kGreetingPrefix];
  const size_t got = Greet(probe, look, first, sizeof(first));
  const bool foreign = got > 0 && std::memcmp(first, kGreeting, got) != 0;
  return foreign ? wire::kErrNetPkgInvalid : wire::kErrNetTimeout;
}

}  // namespace libwyx
