// Loopback listeners that are not devices: ones that take connections and
// never say a word (one of them counting them), and one that answers every
// connection with garbage.
#ifndef OVRA_MONITOR_TESTS_FAKE_LISTENERS_H_
#define OVRA_MONITOR_TESTS_FAKE_LISTENERS_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/device_address.h"

namespace ovra::monitor::testing {

// A listening TCP socket on `host`, on a port of the kernel's choice
// (throws when there is none). The
// kernel completes connections into its backlog, so a peer connects and then
// hears nothing: a device that accepts and never answers.
class SilentListener {
 public:
  explicit SilentListener(const std::string& host) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd_, 64) != 0) {
      close(fd_);
      throw std::runtime_error("cannot listen on " + host);
    }
    socklen_t size = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    address_ = DeviceAddress{host, ntohs(address.sin_port)};
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  ~SilentListener() { close(fd_); }

  const DeviceAddress& address() const { return address_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  DeviceAddress address_;
};

// A silent listener that counts the connections made to it: those waiting
// are taken, and held open without a word, when asked. On loopback a
// connect has reached the queue by the time it returns, so once a client is
// done the count is exact, with no thread racing to accept.
class CountingListener {
 public:
  explicit CountingListener(const std::string& host) : listener_(host) {
    fcntl(listener_.fd(), F_SETFL, fcntl(listener_.fd(), F_GETFL) | O_NONBLOCK);
  }
  CountingListener(const CountingListener&) = delete;
  CountingListener& operator=(const CountingListener&) = delete;
  ~CountingListener() {
    for (const int peer : held_) close(peer);
  }

  const DeviceAddress& address() const { return listener_.address(); }
  // Takes the connections waiting; how many have been taken in all.
  size_t TakeWaiting() {
    for (int peer; (peer = accept(listener_.fd(), nullptr, nullptr)) >= 0;) held_.push_back(peer);
    return held_.size();
  }

 private:
  SilentListener listener_;
  std::vector<int> held_;
};

// Accepts at most `max_connections` connections, writes a line of garbage on
// each and closes it; stops when destroyed.
class GarbageListener {
 public:
  explicit GarbageListener(const std::string& host, int max_connections = 16)
      : listener_(host), thread_([this, max_connections] { Serve(max_connections); }) {}
  GarbageListener(const GarbageListener&) = delete;
  GarbageListener& operator=(const GarbageListener&) = delete;
  ~GarbageListener() {
    stop_ = true;
    thread_.join();
  }

  const DeviceAddress& address() const { return listener_.address(); }

 private:
  void Serve(int max_connections) {
    static constexpr char kGarbage[] = "HTTP/1.0 400 What\r\n\r\n\x01\x02\xff garbage\n";
    for (int served = 0; served < max_connections && !stop_;) {
      pollfd waiting{listener_.fd(), POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int peer = accept(listener_.fd(), nullptr, nullptr);
      if (peer < 0) continue;
      ++served;
      (void)!write(peer, kGarbage, sizeof(kGarbage) - 1);
      close(peer);
    }
  }

  SilentListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ovra::monitor::testing

#endif  // OVRA_MONITOR_TESTS_FAKE_LISTENERS_H_
