// A peer that speaks the device's transport by hand on a plain TCP socket:
// nng's handshake, length-prefixed messages, request ids, and frames. The
// hostile-peer tests use it to do what the library never does. Every call
// is bounded in time; the socket is closed on destruction.

#ifndef OVRA_DEVICE_TESTS_RAW_PEER_H_
#define OVRA_DEVICE_TESTS_RAW_PEER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovra_device::testing {

class RawPeer {
 public:
  // nng's protocol numbers, sent in the handshake.
  static constexpr uint16_t kRequester = 0x30;   // req0, towards the request port
  static constexpr uint16_t kSubscriber = 0x21;  // sub0, towards the event port

  RawPeer() = default;
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  ~RawPeer() {
    if (fd_ >= 0) close(fd_);
  }

  // Connects to 127.0.0.1:`port` and does the handshake as `protocol`.
  // With `narrow`, the connection carries little at a time (a small receive
  // buffer and segment size), so that replies that are not read back up
  // after a few kilobytes.
  bool Connect(uint16_t port, uint16_t protocol, bool narrow = false) {
    if (!ConnectOnly(port, narrow)) return false;
    const char hello[8] = {0, 'S', 'P', 0, static_cast<char>(protocol >> 8),
                           static_cast<char>(protocol & 0xff), 0, 0};
    char answer[8];
    return Send(std::string_view(hello, 8)) && Receive(answer, 8);
  }

  // Connects to 127.0.0.1:`port` without a handshake.
  bool ConnectOnly(uint16_t port, bool narrow = false) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    if (narrow) {
      const int buffer = 4096;
      const int segment = 536;
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
      setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof(segment));
    }
    SetTimeouts(std::chrono::seconds(2));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }

  // Bounds each later send and receive.
  void SetTimeouts(std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }

  // The transport's form of a message: its length (8 bytes, high byte
  // first), then its bytes.
  static std::string Length(uint64_t size) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[7 - i] = static_cast<char>((size >> (8 * i)) & 0xff);
    return bytes;
  }
  static std::string Message(std::string_view body) {
    return Length(body.size()).append(body);
  }

  // A request message: the request id nng's requester puts first (high bit
  // set, high byte first), then the frame.
  static std::string Request(uint32_t id, std::string_view frame) {
    id |= 0x80000000u;
    const char header[4] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16),
                            static_cast<char>(id >> 8), static_cast<char>(id)};
    return Message(std::string(header, 4).append(frame));
  }

  // False once a send failed or timed out.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  bool Receive(char* out, size_t size) {
    while (size > 0) {
      const ssize_t n = recv(fd_, out, size, 0);
      if (n <= 0) return false;
      out += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // Whether the other end closed the connection before `deadline`. Reads
  // nothing: a peer that does not read must not start to.
  bool ClosedBefore(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watch{fd_, POLLRDHUP, 0};
    if (poll(&watch, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) {
      return false;
    }
    return (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  bool ClosedWithin(std::chrono::milliseconds limit) {
    return ClosedBefore(std::chrono::steady_clock::now() + limit);
  }

  // Whether reading, and dropping what arrives, reaches the other end's
  // close (its end of stream, or a reset) within `limit`.
  bool ReadsToCloseWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd watch{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t n = recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n == 0) return true;
      if (n < 0 && errno != EAGAIN && errno != EINTR) return errno == ECONNRESET;
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace ovra_device::testing

#endif  // OVRA_DEVICE_TESTS_RAW_PEER_H_
