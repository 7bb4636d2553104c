// The monitor-device executable, run as a child process and driven through
// the messaging library.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "libwyx.h"
#include "test_files.h"
#include "testing/device_process.h"
#include "testing/eventually.h"
#include "testing/free_port_pair.h"
#include "virt_vm/monitor_virt.pb.h"
#include "wire/error_codes.h"

namespace ovra_device::testing {
namespace {

namespace wire = libwyx::wire;
using ovra_testing::DeviceProcess;
using ovra_testing::Eventually;
// Runs the device executable as a child process and checks it from outside, through its exit
// codes, its captured output and the messaging library's C interface. The first test covers the
// command line. The second is one long session in a fixed order: learn the device id, create an
// instance, subscribe, query, try refused requests, release, then stop the child by signal. Steps
// that wait on the child's start-up or sampling are polled for at most this long.
constexpr std::chrono::seconds kPatience(10);

TEST(MonitorDeviceCommandLine, HelpAndRefusedOptions) {
  const std::string out = TempPath("help");
  {
    DeviceProcess help({.program = MONITOR_DEVICE_PATH, .args = {"--help"}, .output_path = out});
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_NE(ReadFile(out).find("--interval"), std::string::npos);
  }
  {
    // One line naming the option, and where to read more.
    DeviceProcess bad(
        {.program = MONITOR_DEVICE_PATH, .args = {"--port", "0"}, .output_path = out});
    EXPECT_EQ(bad.Wait(), 64);
    EXPECT_EQ(ReadFile(out),
              "monitor-device: --port must be from 1 to 65534, not '0' (monitor-device --help "
              "lists the options)\n");
  }
  {
    // Ports another device holds: one line naming them and why, then exit.
    const uint16_t port = ovra_testing::FreePortPair();
    DeviceProcess first({.program = MONITOR_DEVICE_PATH, .port = port});
    DeviceProcess second(
        {.program = MONITOR_DEVICE_PATH, .args = {"--port", std::to_string(port)}, .output_path = out});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(ReadFile(out).find("cannot listen on 127.0.0.1 ports " + std::to_string(port) +
                                 " and " + std::to_string(port + 1) + ": Address in use"),
              std::string::npos)
        << ReadFile(out);
  }
  std::remove(out.c_str());
}

// Started into a file, as under a service manager: plain lines (no colour
// without a terminal), and none below --log.level.
TEST(MonitorDeviceCommandLine, LogIntoAFileIsPlainAndFollowsTheLevel) {
  struct Case {
    const char* level;
    bool start_line;  // "serving on" is INFO
  };
  for (const Case& level : {Case{"info", true}, Case{"warn", false}}) {
    SCOPED_TRACE(level.level);
    const std::string out = TempPath(std::string("log-") + level.level);
    {
      DeviceProcess device({.program = MONITOR_DEVICE_PATH,
                            .port = ovra_testing::FreePortPair(),
                            .args = {"--bind", "0.0.0.0", "--log.level", level.level},
                            .output_path = out});
      // The WARN line about the address comes before the start's INFO line.
      ASSERT_TRUE(ovra_testing::Eventually(std::chrono::seconds(10), [&] {
        return ReadFile(out).find("no authentication") != std::string::npos;
      })) << ReadFile(out);
      EXPECT_EQ(device.Stop(), 0);
    }
    const std::string log = ReadFile(out);
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(log.find("serving on") != std::string::npos, level.start_line) << log;
    std::remove(out.c_str());
  }
}

// The test thread polls the list while the library's callbacks may append to it, so both sides
// take the mutex. The callbacks are static to fit the C function pointers, and find their inbox
// through the context pointer.
struct Inbox {
  std::mutex mu;
  std::vector<std::string> payloads;
  static void OnPublication(uint32_t, uint32_t, const char*, const char* payload,
                            uint32_t length, void* context) {
    static_cast<Inbox*>(context)->Add(payload, length);
  }
  static void OnRouterEvent(uint16_t, const char* data, uint32_t length, void* context) {
    static_cast<Inbox*>(context)->Add(data, length);
  }
  void Add(const char* data, uint32_t length) {
    std::lock_guard<std::mutex> lock(mu);
    // Copying by explicit length keeps zero bytes inside a serialized message.
    payloads.emplace_back(data, length);
  }
  std::vector<std::string> Snapshot() {
    std::lock_guard<std::mutex> lock(mu);
    return payloads;
  }
};

// An instance connected to the device on `port` once it listens; null when
// it never did within the patience.
WyxHandle ConnectOnceListening(uint16_t port) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  _WyxDeviceId id{};
  if (!Eventually(kPatience, [&] { return libwyx_getRemoteWyxDeviceId(address.c_str(), 500, &id) == 0; })) {
    return nullptr;
  }
  return libwyx_createInstanceEx(&id, WYX_TRANSFER_DEFAULT, 3000, nullptr, nullptr);
}

TEST(MonitorDevice, ServesQueriesPushesSamplesAndStopsOnSigterm) {
  ASSERT_EQ(libwyx_init(), 0);
  const uint16_t port = ovra_testing::FreePortPair();
  const std::string out = TempPath("run");
  DeviceProcess device({.program = MONITOR_DEVICE_PATH,
                        .port = port,
                        .args = {"--interval", "1"},
                        .output_path = out});
  const WyxHandle handle = ConnectOnceListening(port);
  ASSERT_NE(handle, nullptr);

  // Static: a failed assertion leaves the instance delivering into them.
  static Inbox topic;
  static Inbox router;
  ASSERT_EQ(libwyx_loop_start(handle), 0);
  ASSERT_EQ(libwyx_subscribe(handle, "monitor_virt/sample", &Inbox::OnPublication, &topic), 0);
  ASSERT_EQ(libwyx__registerRouterEvent(handle, 504, &Inbox::OnRouterEvent, &router), 0);

  monitor_virt::MonitorResponse response;
  const auto query = [&] {
    monitor_virt::MonitorRequest request;
    request.set_action(enums::action::TYPE_QUERY);
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    request.set_starttimestamp(now - 120);
    request.set_endtimestamp(now + 1);
    const std::string bytes = request.SerializeAsString();
    ASSERT_GT(libwyx_sync_send(handle, 504, 0x301, 5, bytes.data(),
                               static_cast<uint32_t>(bytes.size()), 1000), 0);
    std::string buffer(10000, '\0');
    uint16_t prot = 0;
    const int32_t count = libwyx_sync_recv(handle, &prot, buffer.data(), 10000, 1000);
    ASSERT_GE(count, 0);
    EXPECT_EQ(prot, 504);
    ASSERT_TRUE(response.ParseFromArray(buffer.data(), count));
  };
  ASSERT_TRUE(Eventually(kPatience, [&] {
    query();
    return response.memoryusage_size() > 0;
  }));
  EXPECT_EQ(response.error_code(), 0);
  EXPECT_GT(response.memoryusage(0).total(), 0);
  EXPECT_GT(response.diskusage_size(), 0);

  // Each new sample is pushed both ways, as a MonitorResponse.
  ASSERT_TRUE(Eventually(kPatience, [&] {
    return !topic.Snapshot().empty() && !router.Snapshot().empty();
  }));
  monitor_virt::MonitorResponse pushed;
  ASSERT_TRUE(pushed.ParseFromString(router.Snapshot().front()));
  EXPECT_EQ(pushed.memoryusage_size(), 1);

  // Only the monitoring query is served.
  struct Refused {
    uint16_t prot;
    uint32_t group;
    uint32_t cmd;
    int32_t code;
  };
  for (const Refused& r : {Refused{505, 0x301, 5, wire::kErrSvcInvalidService},
                           Refused{504, 0x302, 5, wire::kErrL7UnknownCmdGroup},
                           Refused{504, 0x301, 6, wire::kErrL7UnknownCmd}}) {
    ASSERT_GT(libwyx_sync_send(handle, r.prot, r.group, r.cmd, "", 0, 1000), 0);
    char buffer[16];
    uint16_t prot = 0;
    EXPECT_EQ(libwyx_sync_recv(handle, &prot, buffer, sizeof(buffer), 1000), -r.code);
  }

  // The sample topic is the device's own: nobody else publishes on it.
  EXPECT_EQ(libwyx_publish(handle, 0x301, 5, "monitor_virt/sample", "forged", 6),
            wire::kErrOperationDenied);
  EXPECT_EQ(libwyx_publish(handle, 0x301, 5, "monitor_virt/other", "mine", 4), 0);
  EXPECT_EQ(libwyx_releaseInstance(handle), 0);

  EXPECT_EQ(device.Stop(), 0);
  EXPECT_NE(ReadFile(out).find("stopping on signal 15"), std::string::npos) << ReadFile(out);
  std::remove(out.c_str());
}

}  // namespace
}  // namespace ovra_device::testing
