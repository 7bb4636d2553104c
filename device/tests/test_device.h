// An in-process device for the integration tests: the real transport on a
// free loopback port pair, with a small test service, plus polling helpers.

#ifndef OVRA_DEVICE_TESTS_TEST_DEVICE_H_
#define OVRA_DEVICE_TESTS_TEST_DEVICE_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "device_server.h"
#include "wire/error_codes.h"
#include "wire/identity.h"

namespace ovra_device::testing {

// The test service's commands (prot kTestProt, cmdGroup kTestGroup).
inline constexpr uint16_t kTestProt = 7;
inline constexpr uint32_t kTestGroup = 1;
inline constexpr uint32_t kEcho = 1;   // replies with the payload
inline constexpr uint32_t kSized = 2;  // replies with as many 'x' as the payload's number
inline constexpr uint32_t kStall = 3;  // waits the payload's milliseconds, replies "late:" + payload

inline ServiceReply TestService(const ServiceCall& call) {
  ServiceReply reply;
  if (call.prot != kTestProt || call.cmd_group != kTestGroup) {
    reply.status = libwyx::wire::kErrSvcInvalidService;
  } else if (call.cmd == kEcho) {
    reply.payload.assign(call.payload);
  } else if (call.cmd == kSized) {
    reply.payload.assign(std::stoul(std::string(call.payload)), 'x');
  } else if (call.cmd == kStall) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(std::string(call.payload))));
    reply.payload = "late:" + std::string(call.payload);
  } else {
    reply.status = libwyx::wire::kErrL7UnknownCmd;
  }
  return reply;
}

inline bool CanBind(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

// A port whose next port is free too (a device uses both).
inline uint16_t FreePortPair() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    const uint16_t port = ntohs(address.sin_port);
    if (port < 65534 && CanBind(port) && CanBind(port + 1)) return port;
  }
  throw std::runtime_error("no free port pair on loopback");
}

class TestDevice {
 public:
  explicit TestDevice(uint16_t port, std::string name = "test-device") {
    options_.port = port;
    options_.identity.id = libwyx::wire::DerivedDeviceId("test-host", port);
    options_.identity.name = std::move(name);
  }

  // True when it listens.
  bool Start() { return DeviceServer::Start(options_, &TestService, &server_) == 0; }
  void Stop() { server_.reset(); }
  DeviceServer& server() { return *server_; }
  uint16_t port() const { return options_.port; }
  const libwyx::wire::DeviceId& id() const { return options_.identity.id; }
  std::string address() const { return "127.0.0.1:" + std::to_string(options_.port); }

 private:
  DeviceServerOptions options_;
  std::unique_ptr<DeviceServer> server_;
};

// Polls `done` until it holds or `limit` passes, doing `step` before each try.
inline bool Eventually(const std::function<bool()>& done,
                       const std::function<void()>& step = [] {},
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    step();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

}  // namespace ovra_device::testing

#endif  // OVRA_DEVICE_TESTS_TEST_DEVICE_H_
