#include "testing/free_port_pair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ovra_testing {
namespace {

// Binds a TCP socket to `port` of 127.0.0.1 (0: any free one) and returns the
// port it got, or 0 when the bind failed. The socket is closed again.
uint16_t BindLoopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  const bool bound =
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

}  // namespace

uint16_t FreePortPair() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const uint16_t port = BindLoopback(0);
    if (port != 0 && port < 65535 && BindLoopback(port + 1) == port + 1) return port;
  }
  throw std::runtime_error("no free pair of loopback ports");
}

}  // namespace ovra_testing
