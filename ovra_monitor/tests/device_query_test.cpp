// The window query against devices in this process that serve scripted
// answers on loopback addresses, several at once.
#include "core/device_query.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_server.h"
#include "testing/free_port_pair.h"
#include "virt_vm/monitor_virt.pb.h"
#include "wire/error_codes.h"

namespace ovra::monitor {
namespace {

using ovra_device::DeviceServer;
using ovra_device::DeviceServerOptions;
using ovra_device::ServiceCall;
using ovra_device::ServiceReply;

constexpr auto kTimeout = std::chrono::milliseconds(2000);

// A device on `host` whose monitoring service always gives `reply`, after
// `delay`. It records the window of the last query.
class ScriptedDevice {
 public:
  ScriptedDevice(const std::string& host, ServiceReply reply,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    DeviceServerOptions options;
    options.bind_host = host;
    options.port = ovra_device::testing::FreePortPair();
    options.identity.id = libwyx::wire::DerivedDeviceId(host, options.port);
    options.identity.name = "scripted";
    address_ = DeviceAddress{host, options.port};
    const auto handler = [this, reply, delay](const ServiceCall& call) {
      monitor_virt::MonitorRequest request;
      request.ParseFromArray(call.payload.data(), static_cast<int>(call.payload.size()));
      start_ = static_cast<int64_t>(request.starttimestamp());
      std::this_thread::sleep_for(delay);
      return reply;
    };
    EXPECT_EQ(DeviceServer::Start(options, handler, &server_), 0) << host;
  }
  const DeviceAddress& address() const { return address_; }
  int64_t start() const { return start_; }

 private:
  DeviceAddress address_;
  std::atomic<int64_t> start_{0};
  std::unique_ptr<DeviceServer> server_;
};

monitor_virt::MonitorResponse Samples(int count) {
  monitor_virt::MonitorResponse response;
  for (int i = 0; i < count; ++i) {
    auto* cpu = response.add_cpuusage();
    cpu->set_cpu_used(10 + i);
    cpu->set_timestamp(1'700'000'000 + i);
    cpu->set_cpu_count(8);
    auto* memory = response.add_memoryusage();
    memory->set_used(2e9);
    memory->set_total(8e9);
    memory->set_timestamp(1'700'000'000 + i);
    auto* disk = response.add_diskusage();
    disk->set_allocation(5e10);
    disk->set_capacity(1e11);
    disk->set_timestamp(1'700'000'000 + i);
  }
  return response;
}

ServiceReply Answer(const monitor_virt::MonitorResponse& response) {
  return ServiceReply{.status = 0, .payload = response.SerializeAsString()};
}

TEST(QueryDevices, EveryDeviceGetsItsOwnLabelledOutcome) {
  monitor_virt::MonitorResponse refused;
  refused.set_error_code(enums::errors::ERR_PARAMETER);
  // Two whole samples of each kind, then a CPU element cut in the middle.
  const std::string whole = Samples(2).SerializeAsString();
  const std::string cut = whole.substr(0, Samples(2).cpuusage(0).ByteSizeLong() + 2 + 5);

  ScriptedDevice good("127.0.0.2", Answer(Samples(3)));
  ScriptedDevice refusing("127.0.0.3", Answer(refused));
  ScriptedDevice garbled("127.0.0.4", ServiceReply{.status = 0, .payload = cut});
  ScriptedDevice unknown_cmd("127.0.0.5",
                             ServiceReply{.status = libwyx::wire::kErrL7UnknownCmd, .payload = ""});
  const DeviceAddress nobody{"127.0.0.6", ovra_device::testing::FreePortPair()};

  const std::vector<DeviceAddress> devices = {good.address(), refusing.address(),
                                              garbled.address(), unknown_cmd.address(), nobody};
  const auto windows = QueryDevices(devices, 1'699'999'400, 1'700'000'000, kTimeout);

  ASSERT_EQ(windows.size(), devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(windows[i].device, devices[i].Label());
    EXPECT_EQ(windows[i].from, 1'699'999'400);
    EXPECT_EQ(windows[i].to, 1'700'000'000);
  }
  EXPECT_EQ(good.start(), 1'699'999'400);

  EXPECT_EQ(windows[0].outcome, QueryOutcome::kOk);
  EXPECT_EQ(windows[0].error, "");
  ASSERT_EQ(windows[0].cpu.size(), 3u);
  EXPECT_EQ(windows[0].cpu[2].time, 1'700'000'002);
  EXPECT_EQ(windows[0].cpu[2].used_percent, 12);
  EXPECT_EQ(windows[0].cpu[2].cpu_count, 8);
  ASSERT_EQ(windows[0].memory.size(), 3u);
  EXPECT_EQ(windows[0].memory[0].used_bytes, 2e9);
  EXPECT_EQ(windows[0].memory[0].total_bytes, 8e9);
  ASSERT_EQ(windows[0].disk.size(), 3u);
  EXPECT_EQ(windows[0].disk[0].total_bytes, 1e11);

  EXPECT_EQ(windows[1].outcome, QueryOutcome::kRefused);
  EXPECT_EQ(windows[1].error, "ERR_PARAMETER");

  EXPECT_EQ(windows[2].outcome, QueryOutcome::kMalformed);
  EXPECT_EQ(windows[2].error, "malformed answer (" +
                                  std::to_string(Samples(2).cpuusage(0).ByteSizeLong() + 2) +
                                  " of " + std::to_string(cut.size()) + " bytes kept)");
  EXPECT_EQ(windows[2].cpu.size(), 1u);  // the cut second element is not made up

  EXPECT_EQ(windows[3].outcome, QueryOutcome::kRefused);
  EXPECT_EQ(windows[3].error, "ERR_L7_UNKNOWNCMD");

  EXPECT_EQ(windows[4].outcome, QueryOutcome::kUnreachable);
  EXPECT_EQ(windows[4].error.rfind("not reachable (", 0), 0u) << windows[4].error;

  EXPECT_EQ(WorstOutcome(windows), QueryOutcome::kMalformed);
}

TEST(QueryDevice, AnAnswerLargerThanTheFirstBufferArrivesWhole) {
  // About 200 KiB of samples: the first receive buffer is too small.
  ScriptedDevice big("127.0.0.2", Answer(Samples(3000)));
  const DeviceWindow window = QueryDevice(big.address(), 0, 1, kTimeout);
  EXPECT_EQ(window.outcome, QueryOutcome::kOk) << window.error;
  EXPECT_EQ(window.cpu.size(), 3000u);
  EXPECT_EQ(window.disk.size(), 3000u);
}

TEST(QueryDevice, ADeviceThatDoesNotAnswerInTimeIsNotReachable) {
  ScriptedDevice slow("127.0.0.2", Answer(Samples(1)), std::chrono::milliseconds(1500));
  const DeviceWindow window = QueryDevice(slow.address(), 0, 1, std::chrono::milliseconds(300));
  EXPECT_EQ(window.outcome, QueryOutcome::kUnreachable);
  EXPECT_EQ(window.error, "not reachable (ERR_NET_TIMEOUT)");
  EXPECT_TRUE(window.cpu.empty());
}

}  // namespace
}  // namespace ovra::monitor
