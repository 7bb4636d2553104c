// A device in the test process whose monitoring service gives a scripted
// reply: the real transport on a loopback address and a free port pair.
#ifndef OVRA_MONITOR_TESTS_SCRIPTED_DEVICE_H_
#define OVRA_MONITOR_TESTS_SCRIPTED_DEVICE_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/device_address.h"
#include "device_server.h"
#include "testing/free_port_pair.h"
#include "virt_vm/monitor_virt.pb.h"
#include "wire/identity.h"

namespace ovra::monitor::testing {

using ovra_device::DeviceServer;
using ovra_device::DeviceServerOptions;
using ovra_device::ServiceCall;
using ovra_device::ServiceReply;

// A device on `host` whose monitoring service gives what `script` makes of
// each request, or always `reply`, after `delay`. It records the window of
// the last query and counts the queries. Its identifier derives from the
// port only, so that devices on one port share it as stand-in devices of
// one machine do; the port is a free one unless given. Scans see it as
// `name`. It answers `concurrent` requests at once, as many as its
// connections allow. Throws std::runtime_error when it cannot serve.
class ScriptedDevice {
 public:
  using Script = std::function<ServiceReply(const monitor_virt::MonitorRequest& request)>;

  ScriptedDevice(const std::string& host, ServiceReply reply,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                 uint16_t port = 0, const std::string& name = "scripted", int concurrent = 4)
      : ScriptedDevice(host, Script([reply](const monitor_virt::MonitorRequest&) { return reply; }),
                       delay, port, name, concurrent) {}

  ScriptedDevice(const std::string& host, Script script,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                 uint16_t port = 0, const std::string& name = "scripted", int concurrent = 4) {
    DeviceServerOptions options;
    options.requests.workers = concurrent;
    // A query holds a lookup and a request connection.
    options.peers.max_connections = std::max(options.peers.max_connections, 2 * concurrent);
    options.bind_host = host;
    options.port = port != 0 ? port : ovra_testing::FreePortPair();
    options.identity.id = libwyx::wire::DerivedDeviceId("scripted-host", options.port);
    options.identity.name = name;
    address_ = DeviceAddress{host, options.port};
    const auto handler = [this, script, delay](const ServiceCall& call) {
      monitor_virt::MonitorRequest request;
      request.ParseFromArray(call.payload.data(), static_cast<int>(call.payload.size()));
      start_ = static_cast<int64_t>(request.starttimestamp());
      ++queries_;
      std::this_thread::sleep_for(delay);
      return script(request);
    };
    auto started = DeviceServer::Start(options, handler);
    if (!started.ok()) throw std::runtime_error("the scripted device: " + started.error());
    server_ = std::move(*started);
  }
  const DeviceAddress& address() const { return address_; }
  int64_t start() const { return start_; }
  int queries() const { return queries_; }

 private:
  DeviceAddress address_;
  std::atomic<int64_t> start_{0};
  std::atomic<int> queries_{0};
  std::unique_ptr<DeviceServer> server_;
};

// `count` samples of each kind, one second apart from `first` on.
inline monitor_virt::MonitorResponse Samples(int count, uint64_t first = 1'700'000'000) {
  monitor_virt::MonitorResponse response;
  for (int i = 0; i < count; ++i) {
    auto* cpu = response.add_cpuusage();
    cpu->set_cpu_used(10 + i % 90);
    cpu->set_timestamp(first + i);
    cpu->set_cpu_count(8);
    auto* memory = response.add_memoryusage();
    memory->set_used(2e9);
    memory->set_total(8e9);
    memory->set_timestamp(first + i);
    auto* disk = response.add_diskusage();
    disk->set_allocation(5e10);
    disk->set_capacity(1e11);
    disk->set_timestamp(first + i);
  }
  return response;
}

inline ServiceReply Answer(const monitor_virt::MonitorResponse& response) {
  return ServiceReply{.status = 0, .payload = response.SerializeAsString()};
}

}  // namespace ovra::monitor::testing

#endif  // OVRA_MONITOR_TESTS_SCRIPTED_DEVICE_H_
