// Loopback listeners that are not devices: ones that take connections and
// never say a word, and one that answers every connection with garbage.
#ifndef OVRA_MONITOR_TESTS_FAKE_LISTENERS_H_
#define OVRA_MONITOR_TESTS_FAKE_LISTENERS_H_

#include <arpa/inet.h>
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

// Accepts connections, counts them and holds them open without a word until
// destroyed (at most `max_connections`; later ones wait in the backlog).
class HoldingListener {
 public:
  explicit HoldingListener(const std::string& host, size_t max_connections = 64)
      : listener_(host), thread_([this, max_connections] { Serve(max_connections); }) {}
  HoldingListener(const HoldingListener&) = delete;
  HoldingListener& operator=(const HoldingListener&) = delete;
  ~HoldingListener() {
    stop_ = true;
    thread_.join();
    for (const int peer : held_) close(peer);
  }

  const DeviceAddress& address() const { return listener_.address(); }
  // The connections taken so far.
  size_t accepted() const { return accepted_.load(); }

 private:
  void Serve(size_t max_connections) {
    while (!stop_ && held_.size() < max_connections) {
      pollfd waiting{listener_.fd(), POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int peer = accept(listener_.fd(), nullptr, nullptr);
      if (peer < 0) continue;
      held_.push_back(peer);
      ++accepted_;
    }
  }

  SilentListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> accepted_{0};
  std::vector<int> held_;  // the serving thread's until it is joined
  std::thread thread_;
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
