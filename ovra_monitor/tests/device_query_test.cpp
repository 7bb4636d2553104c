// The window query against devices in this process that serve scripted
// answers on loopback addresses, several at once.
#include "core/device_query.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scripted_device.h"
#include "testing/free_port_pair.h"
#include "virt_vm/monitor_virt.pb.h"
#include "wire/error_codes.h"

namespace ovra::monitor {
namespace {

using ovra_device::ServiceReply;
using testing::Answer;
using testing::Samples;
using testing::ScriptedDevice;

constexpr auto kTimeout = std::chrono::milliseconds(2000);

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
