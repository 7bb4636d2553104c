// ovra-monitor query over a mixed fleet, as a process: every kind of device
// at once, each named with what happened to it, within the one time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_listeners.h"
#include "scripted_device.h"
#include "tool_process.h"

namespace ovra::monitor {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testing::ChildProcess;
using testing::RunTool;

// Far beyond what the tool needs past its time-out on a quiet machine, so
// that a loaded one passes too; exact figures are the benchmark's.
constexpr milliseconds kMargin(1500);

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(FleetProcess, EveryKindOfDeviceInOneQueryWithinTheTimeOut) {
  testing::ScriptedDevice alive("127.0.0.41", testing::Answer(testing::Samples(2)));
  testing::ScriptedDevice slow("127.0.0.42", testing::Answer(testing::Samples(2)),
                               milliseconds(3000));
  const testing::SilentListener silent("127.0.0.43");
  const testing::GarbageListener garbage("127.0.0.44");
  const DeviceAddress refusing{"127.0.0.45", ovra_testing::FreePortPair()};

  struct Case {
    std::string device;
    const char* error;  // the start of the device's error; nullptr: none
  };
  const std::vector<Case> cases = {
      {alive.address().Label(), nullptr},
      {refusing.Label(), "not reachable (ERR_NET_NOTCONNECTED)"},
      {silent.address().Label(), "no answer within the time-out (ERR_NET_TIMEOUT)"},
      {garbage.address().Label(), "not a monitoring device (ERR_NET_PKGINVALID)"},
      {slow.address().Label(), "no answer within the time-out (ERR_NET_TIMEOUT)"},
      {"nosuchdevice.invalid", "cannot resolve nosuchdevice.invalid ("},
  };
  std::vector<std::string> args = {"query", "--from", "1699999990", "--to", "1700000100",
                                   "--format", "json", "--timeout", "1000"};
  for (const Case& c : cases) {
    args.insert(args.end(), {"--device", c.device});
  }

  const auto start = Clock::now();
  const auto run = RunTool(args, ChildProcess::Output::kCaptureStdout);
  const milliseconds took = Since(start);

  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_LT(took, milliseconds(1000) + kMargin);
  const auto devices = nlohmann::json::parse(run.output).at("devices");
  ASSERT_EQ(devices.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].device);
    EXPECT_EQ(devices[i]["device"], cases[i].device);
    if (cases[i].error == nullptr) {
      EXPECT_TRUE(devices[i]["error"].is_null());
      EXPECT_EQ(devices[i]["cpu"].size(), 2u);
    } else {
      EXPECT_EQ(devices[i]["error"].get<std::string>().rfind(cases[i].error, 0), 0u)
          << devices[i]["error"];
    }
  }
}

// A port that takes the connection but never completes the handshake gets a
// second look, to tell a foreign service from a silent one; that look comes
// out of the time-out the user gave, not on top of it.
TEST(FleetProcess, AFailedHandshakeEndsWithinItsTimeOut) {
  const testing::SilentListener silent("127.0.0.46");
  const testing::GarbageListener garbage("127.0.0.47");
  constexpr milliseconds kTimeout(300);
  const struct {
    DeviceAddress device;
    const char* error;
  } cases[] = {
      {garbage.address(), "not a monitoring device (ERR_NET_PKGINVALID)"},
      {silent.address(), "no answer within the time-out (ERR_NET_TIMEOUT)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device.Label());
    const auto start = Clock::now();
    const auto run = RunTool({"query", "--last", "1m", "--format", "json", "--timeout",
                              std::to_string(kTimeout.count()), "--device", c.device.Label()},
                             ChildProcess::Output::kCaptureStdout);
    EXPECT_LT(Since(start), kTimeout + kMargin);
    EXPECT_EQ(run.status, 1) << run.output;
    const auto devices = nlohmann::json::parse(run.output).at("devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["error"].get<std::string>().rfind(c.error, 0), 0u) << devices[0]["error"];
  }
}

TEST(FleetProcess, RefusingDevicesCostNoTimeOut) {
  std::vector<std::string> args = {"query", "--last", "1m", "--timeout", "3000"};
  for (int i = 0; i < 50; ++i) {
    args.insert(args.end(), {"--device", "127.0.1." + std::to_string(i + 1) + ":" +
                                             std::to_string(ovra_testing::FreePortPair())});
  }
  const auto start = Clock::now();
  const auto run = RunTool(args);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_LT(Since(start), kMargin) << "well before the 3 s time-out";
}

}  // namespace
}  // namespace ovra::monitor
