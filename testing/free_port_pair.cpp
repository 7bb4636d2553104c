#include "testing/free_port_pair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>

namespace ovra_testing {
namespace {

// Binds a TCP socket to `port` of every address (0: any free one) and
// returns the port it got, or 0 when the bind failed: a socket of any
// process on any loopback address holding the port makes it fail, while a
// bind to 127.0.0.1 alone would not see a device on 127.0.0.3. The socket
// never listens and is closed again.
uint16_t BindEveryAddress(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof(address);
  const bool bound =
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

// The lowest port handed out below the kernel's ephemeral range.
constexpr int kLowestPort = 10000;

// The first port of the kernel's range for the local ends of outgoing
// connections and for binds to port 0.
int EphemeralLow() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  return range >> low ? low : 32768;
}

// A port to try: below the ephemeral range when there is room there, so that
// no outgoing connection of any process (a test that dials a thousand
// devices) takes it between this check and the device's bind, and that two
// test processes seldom pick the same one; else one the kernel picks.
uint16_t Candidate(std::mt19937& random) {
  const int low = EphemeralLow();
  if (low - 2 <= kLowestPort) return BindEveryAddress(0);
  return static_cast<uint16_t>(std::uniform_int_distribution<int>(kLowestPort, low - 2)(random));
}

}  // namespace

uint16_t FreePortPair() {
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    const uint16_t port = Candidate(random);
    if (port != 0 && port < 65535 && BindEveryAddress(port) == port &&
        BindEveryAddress(port + 1) == port + 1) {
      return port;
    }
  }
  throw std::runtime_error("no free pair of loopback ports");
}

}  // namespace ovra_testing
