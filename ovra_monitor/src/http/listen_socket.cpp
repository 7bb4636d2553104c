/*
 * Turns an address into a bound, listening IPv4 socket by resolving it, creating the socket,
 * binding, listening, then asking the kernel which port it got. The steps run in that order, and
 * the first that fails ends the call with one error built by Failed.
 */
#include "http/listen_socket.h"

#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

namespace ovra::monitor {
namespace {

// strerror's text with a lower-case first letter, to sit mid-sentence.
std::string Reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error Failed(const ListenAddress& address, const std::string& reason) {
  return Error{fmt::format("cannot listen on {}:{}: {}", address.host, address.port, reason)};
}

}  // namespace

Result<ListenSocket> OpenListenSocket(const ListenAddress& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // The port is already in digits, so no service name needs looking up.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  const int resolved = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
  // getaddrinfo returns codes of its own, which strerror would misread, so the text comes from
  // gai_strerror.
  if (resolved != 0) return Failed(address, gai_strerror(resolved));
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);

  ListenSocket listening;
  listening.fd = UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listening.fd.valid()) return Failed(address, Reason(errno));
  // Only lets a restarted exporter take its port while old connections
  // linger in TIME_WAIT; Linux still refuses a second listener.
  const int on = 1;
  setsockopt(listening.fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // Binds the first address found; the others a host name may have are not tried.
  if (bind(listening.fd.get(), addresses->ai_addr, addresses->ai_addrlen) != 0 ||
      listen(listening.fd.get(), kListenBacklog) != 0) {
    return Failed(address, Reason(errno));
  }
  // With port 0 the kernel picks the port at bind, so the real one has to be read back, in network
  // byte order.
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  if (getsockname(listening.fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return Failed(address, Reason(errno));
  }
  listening.port = ntohs(bound.sin_port);
  return listening;
}

}  // namespace ovra::monitor
