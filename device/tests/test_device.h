// An in-process device for the integration tests: the real transport on a
// free loopback port pair, with a small test service.

#ifndef OVRA_DEVICE_TESTS_TEST_DEVICE_H_
#define OVRA_DEVICE_TESTS_TEST_DEVICE_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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

// How many kStall calls have ended their wait, so that a test can tell when a
// late reply is on its way.
inline std::atomic<int> stalls_ended{0};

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
    ++stalls_ended;
    reply.payload = "late:" + std::string(call.payload);
  } else {
    reply.status = libwyx::wire::kErrL7UnknownCmd;
  }
  return reply;
}

class TestDevice {
 public:
  explicit TestDevice(uint16_t port, std::string name = "test-device") {
    options_.port = port;
    options_.identity.id = libwyx::wire::DerivedDeviceId("test-host", port);
    options_.identity.name = std::move(name);
  }

  // True when it listens.
  bool Start() {
    auto started = DeviceServer::Start(options_, &TestService);
    if (started.ok()) server_ = std::move(*started);
    return started.ok();
  }
  void Stop() { server_.reset(); }
  DeviceServer& server() { return *server_; }
  uint16_t port() const { return options_.port; }
  const libwyx::wire::DeviceId& id() const { return options_.identity.id; }
  std::string address() const { return "127.0.0.1:" + std::to_string(options_.port); }

 private:
  DeviceServerOptions options_;
  std::unique_ptr<DeviceServer> server_;
};

}  // namespace ovra_device::testing

#endif  // OVRA_DEVICE_TESTS_TEST_DEVICE_H_
