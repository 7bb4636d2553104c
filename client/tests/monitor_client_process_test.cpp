// The whole program as a user runs it: against the stand-in device on a free
// loopback port, and with no device at all.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device_server.h"
#include "enums/action.pb.h"
#include "testing/child_process.h"
#include "testing/device_process.h"
#include "testing/eventually.h"
#include "testing/fake_clock.h"
#include "testing/free_port_pair.h"
#include "virt_vm/monitor_virt.pb.h"
#include "wire/error_codes.h"

namespace monitor_client::testing {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ovra_testing::ChildProcess;
using ovra_testing::Eventually;
using namespace std::chrono_literals;

constexpr char kClientPath[] = MONITOR_CLIENT_PATH;

ChildProcess::Clock::time_point In(ChildProcess::Clock::duration d) {
  return ChildProcess::Clock::now() + d;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct ClientRun {
  std::optional<int> status;
  std::string output;
};

ClientRun RunClient(int port) {
  ChildProcess client({kClientPath}, {"LIBWYX_PORT=" + std::to_string(port)});
  ClientRun run;
  run.status = client.Wait(In(30s));
  run.output = client.output();
  return run;
}

TEST(MonitorClientProcess, PrintsTheSamplesOfTheStandInDevice) {
  const uint16_t port = ovra_testing::FreePortPair();
  const ovra_testing::DeviceProcess device(
      {.program = MONITOR_DEVICE_PATH, .port = port, .args = {"--interval", "1"}});

  // The device answers with what it has sampled so far (its first round
  // comes a second after it starts); ask again until all three kinds of
  // sample are in.
  ClientRun run;
  const bool sampled = Eventually(
      60s,
      [&] {
        run = RunClient(port);
        return run.status != 0 || (run.output.find("cpu == ") != std::string::npos &&
                                   run.output.find("memory == ") != std::string::npos &&
                                   run.output.find("disk == ") != std::string::npos);
      },
      250ms);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(sampled) << run.output;

  // The separator, then only sample lines; a run the library accepts logs
  // nothing.
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), " ====== ") << run.output;
  const std::regex sample(
      R"((cpu == \S+ \d+)|(memory == \S+ \S+ \d+)|(disk == \S+ \S+ \d+))");
  int kinds_seen[3] = {0, 0, 0};
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, sample)) << lines[i];
    for (int kind = 0; kind < 3; ++kind) kinds_seen[kind] += match[kind + 1].matched ? 1 : 0;
  }
  EXPECT_GT(kinds_seen[0], 0) << run.output;
  EXPECT_GT(kinds_seen[1], 0) << run.output;
  EXPECT_GT(kinds_seen[2], 0) << run.output;
}

TEST(MonitorClientProcess, WithoutDeviceReportsInitFailedAndDoesNotPause) {
  const int port = ovra_testing::FreePortPair();  // nothing listens there
  ChildProcess client({kClientPath}, {"LIBWYX_PORT=" + std::to_string(port)});
  const auto line_seen = client.ReadUntil("init failed\n", In(30s));
  ASSERT_TRUE(line_seen.has_value()) << client.output();
  ASSERT_EQ(client.Wait(In(30s)), 1) << client.output();

  // "init failed" is the last thing the client does: the process ends with
  // the teardown, not two seconds later.
  EXPECT_LT(client.exit_time() - *line_seen, 1500ms);

  const std::string& output = client.output();
  EXPECT_THAT(output, Not(HasSubstr(" ====== ")));
  bool lookup_logged = false;
  for (const std::string& line : Lines(output)) {
    lookup_logged |=
        line.find("ERROR") != std::string::npos &&
        line.find("ovra.service.wyx.GetRemoteDeviceId [libwyx_getRemoteWyxDeviceId] Error") !=
            std::string::npos;
  }
  EXPECT_TRUE(lookup_logged) << output;
}

// A device in this process whose monitoring service gives one fixed reply,
// and which keeps what the client sent it.
class ScriptedDevice {
 public:
  ScriptedDevice(int port, ovra_device::ServiceReply reply) : reply_(std::move(reply)) {
    ovra_device::DeviceServerOptions options;
    options.port = static_cast<uint16_t>(port);
    options.identity.id = {0x02, 0x00, 0x00, 0x00, 0x01, 0xF8};
    options.identity.name = "scripted-device";
    auto started = ovra_device::DeviceServer::Start(
        options, [this](const ovra_device::ServiceCall& call) { return Serve(call); });
    if (!started.ok()) throw std::runtime_error("the scripted device: " + started.error());
    server_ = std::move(*started);
  }

  struct Request {
    uint16_t prot;
    uint32_t cmd_group;
    uint32_t cmd;
    std::string payload;
  };
  std::vector<Request> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  ovra_device::ServiceReply Serve(const ovra_device::ServiceCall& call) {
    std::lock_guard lock(mu_);
    requests_.push_back({call.prot, call.cmd_group, call.cmd, std::string(call.payload)});
    return reply_;
  }

  const ovra_device::ServiceReply reply_;
  std::mutex mu_;
  std::vector<Request> requests_;
  std::unique_ptr<ovra_device::DeviceServer> server_;  // last: stops first
};

TEST(MonitorClientProcess, AnswersWithoutSamplesShowOnlyTheSeparator) {
  const struct {
    const char* name;
    ovra_device::ServiceReply reply;
    const char* logged_tag;  // the wrapper's report of a refused receive, if any
  } cases[] = {
      {"refused by the service", {libwyx::wire::kErrSvcInvalidService, ""},
       "ovra.service.wyx.SyncRecv [libwyx_sync_recv] Error"},
      {"larger than the receive buffer", {0, std::string(12000, '\x0A')},
       "ovra.service.wyx.SyncRecv [libwyx_sync_recv] Error"},
      {"not a monitoring answer", {0, "\xFF\xFF\xFF"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = ovra_testing::FreePortPair();
    ScriptedDevice device(port, c.reply);
    const ClientRun run = RunClient(port);
    EXPECT_EQ(run.status, 0) << run.output;

    // The client's own output is the separator and nothing else; log lines
    // may come before or after it.
    std::vector<std::string> client_lines;
    bool logged = false;
    for (const std::string& line : Lines(run.output)) {
      if (line.find("ovra.service.wyx.") == std::string::npos) {
        client_lines.push_back(line);
      } else {
        logged |= c.logged_tag != nullptr && line.find(c.logged_tag) != std::string::npos;
      }
    }
    EXPECT_THAT(client_lines, ::testing::ElementsAre(" ====== ")) << run.output;
    EXPECT_EQ(logged, c.logged_tag != nullptr) << run.output;

    // What the program put on the wire.
    const std::vector<ScriptedDevice::Request> requests = device.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].prot, 504);
    EXPECT_EQ(requests[0].cmd_group, 0x301u);
    EXPECT_EQ(requests[0].cmd, 5u);
    monitor_virt::MonitorRequest request;
    ASSERT_TRUE(request.ParseFromString(requests[0].payload));
    EXPECT_EQ(request.action(), enums::action::TYPE_QUERY);
    EXPECT_THAT(request.endtimestamp() - request.starttimestamp(), AnyOf(120u, 121u));
    EXPECT_NEAR(static_cast<double>(request.endtimestamp()), static_cast<double>(time(nullptr)),
                60.0);
  }
}

// Under a clock that stands still (libfaketime, as users freeze time in
// their own tests) a run that logs still ends: at once without a device,
// after its two-second pause with one, and its records are written.
TEST(MonitorClientProcess, UnderAFrozenClockLogsAndExits) {
  if (!ovra_testing::FakeClockAvailable()) GTEST_SKIP() << "no fake clock in this build";
  const struct {
    const char* name;
    bool device;
    int status;
    const char* logged_tag;
    std::chrono::milliseconds bound;
  } cases[] = {
      {"no device", false, 1, "ovra.service.wyx.GetRemoteDeviceId [libwyx_getRemoteWyxDeviceId] Error", 1000ms},
      {"refused by the service", true, 0, "ovra.service.wyx.SyncRecv [libwyx_sync_recv] Error", 3000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = ovra_testing::FreePortPair();
    std::optional<ScriptedDevice> device;
    if (c.device) device.emplace(port, ovra_device::ServiceReply{libwyx::wire::kErrSvcInvalidService, ""});
    std::vector<std::string> environment = ovra_testing::FrozenClock("2023-11-14 22:13:20");
    environment.push_back("LIBWYX_PORT=" + std::to_string(port));
    ChildProcess client({kClientPath}, environment);
    ASSERT_EQ(client.Wait(In(30s)), c.status) << client.output();
    EXPECT_LT(client.exit_time() - client.start_time(), c.bound);
    EXPECT_THAT(client.output(), HasSubstr(c.logged_tag));
    EXPECT_THAT(client.output(), HasSubstr("2023-11-14 22:13:20.000"));
  }
}

// Started with standard output closed, the client says so on standard error
// and ends at once: nothing it could print would reach anyone, and a socket
// of the messaging library would otherwise take descriptor 1.
TEST(MonitorClientProcess, StandardOutputClosedIsOneLineAndStatus74) {
  const int port = ovra_testing::FreePortPair();  // nothing listens there
  ChildProcess client({"/bin/bash", "-c", "exec \"$0\" >&-", kClientPath},
                      {"LIBWYX_PORT=" + std::to_string(port)});
  EXPECT_EQ(client.Wait(In(30s)), 74) << client.output();
  EXPECT_EQ(client.output(), "monitor-client: cannot write standard output: it was closed at start\n");
}

}  // namespace
}  // namespace monitor_client::testing
