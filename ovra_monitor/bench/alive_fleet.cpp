/*
 * Starts device servers one after another inside the calling process and hands each the same
 * handler. The handler builds its reply from the request alone and keeps no state between calls,
 * so the devices differ only in address and derived id. The constructor fills the server list and
 * the address list in step, so an index means the same device in both.
 */
#include "alive_fleet.h"

#include <fmt/format.h>

#include <cstdint>
#include <stdexcept>

#include "testing/free_port_pair.h"
#include "virt_vm/monitor_virt.pb.h"
#include "wire/identity.h"

namespace ovra::monitor::bench {
namespace {

// Two samples of each kind at the end of the window asked for.
ovra_device::ServiceReply Answer(const ovra_device::ServiceCall& call) {
  monitor_virt::MonitorRequest request;
  request.ParseFromArray(call.payload.data(), static_cast<int>(call.payload.size()));
  const int64_t end = static_cast<int64_t>(request.endtimestamp());
  monitor_virt::MonitorResponse response;
  // An end of 100 gives samples at 99 and 100.
  for (int64_t at = end - 1; at <= end; ++at) {
    auto* cpu = response.add_cpuusage();
    cpu->set_cpu_used(10);
    cpu->set_cpu_count(8);
    cpu->set_timestamp(at);
    auto* memory = response.add_memoryusage();
    memory->set_used(1 << 20);
    memory->set_total(1 << 30);
    memory->set_timestamp(at);
    auto* disk = response.add_diskusage();
    disk->set_allocation(1 << 20);
    disk->set_capacity(1 << 30);
    disk->set_timestamp(at);
  }
  return ovra_device::ServiceReply{.status = 0, .payload = response.SerializeAsString()};
}

}  // namespace

std::string FleetHost(int network, int i) {
  // The last octet stays within 1 to 250, avoiding 0 and 255: device 999 of network 1 gets
  // 127.1.3.250.
  return fmt::format("127.{}.{}.{}", network, i / 250, 1 + i % 250);
}

AliveFleet::AliveFleet(int count, int network) {
  const uint16_t port = ovra_testing::FreePortPair();
  for (int i = 0; i < count; ++i) {
    ovra_device::DeviceServerOptions options;
    options.bind_host = FleetHost(network, i);
    options.port = port;
    options.identity.id = libwyx::wire::DerivedDeviceId(options.bind_host, port);
    options.identity.name = "bench";
    auto server = ovra_device::DeviceServer::Start(options, &Answer);
    // The destructor does not run after this throw, but the members are still destroyed, which
    // releases the servers already started.
    if (!server.ok()) throw std::runtime_error(server.error());
    servers_.push_back(std::move(*server));
    addresses_.push_back(fmt::format("{}:{}", options.bind_host, port));
  }
}

}  // namespace ovra::monitor::bench
