// Following a device as watch and top do: against devices in this process
// that serve scripted answers, one that refuses, one that never answers and
// an address where nothing listens; and a device that goes away and comes
// back on its port.
#include "follow/device_follower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "fake_listeners.h"
#include "scripted_device.h"
#include "testing/eventually.h"
#include "testing/free_port_pair.h"
#include "wire/error_codes.h"

namespace ovra::monitor {
namespace {

using ovra_device::ServiceReply;
using ovra_testing::Eventually;
using testing::Answer;
using testing::Samples;
using testing::ScriptedDevice;
using std::chrono::milliseconds;

constexpr FollowTiming kQuick{.timeout_ms = 500, .reconnect_ms = 100, .keepalive_ms = 60'000};
constexpr milliseconds kPatience(10'000);

// Samples a few seconds old, inside the minute each query asks for.
ServiceReply RecentSamples() {
  return Answer(Samples(3, static_cast<uint64_t>(std::time(nullptr)) - 10));
}

// Steps `follower` until a step returns a window; that window, or nothing
// when none came in time.
std::optional<DeviceWindow> StepToWindow(DeviceFollower& follower) {
  std::optional<DeviceWindow> window;
  static_cast<void>(Eventually(kPatience, [&] {
    window = follower.Step();
    return window.has_value();
  }));
  return window;
}

// Steps `follower` until its connection is `link`.
bool StepToLink(DeviceFollower& follower, Link link) {
  return Eventually(kPatience, [&] {
    static_cast<void>(follower.Step());
    return follower.link() == link;
  });
}

TEST(DeviceFollower, ADeviceThatCannotBeFollowedIsTriedAgainAndSaysWhy) {
  const testing::SilentListener silent("127.0.0.2");
  const struct {
    std::string name;
    DeviceAddress device;
    std::string error;
  } cases[] = {
      {"nothing listens", {"127.0.0.3", ovra_testing::FreePortPair()},
       "not reachable (ERR_NET_NOTCONNECTED)"},
      {"takes the connection and never answers", silent.address(),
       "no answer within the time-out (ERR_NET_TIMEOUT)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFollower follower(c.device, kQuick);
    EXPECT_EQ(follower.Step(), std::nullopt);
    EXPECT_FALSE(follower.subscribed());
    EXPECT_EQ(follower.error(), c.error);
    EXPECT_LE(follower.UntilDue(), milliseconds(kQuick.reconnect_ms));
    // The next attempt comes when it is due, and fails the same way.
    ASSERT_TRUE(Eventually(kPatience, [&] { return follower.UntilDue() == milliseconds(0); }));
    EXPECT_EQ(follower.Step(), std::nullopt);
    EXPECT_EQ(follower.error(), c.error);
  }
}

TEST(DeviceFollower, QueriesAtOnceAndKeepsFollowingADeviceThatRefusesTheQuery) {
  const struct {
    std::string name;
    ServiceReply reply;
    QueryOutcome outcome;
    std::string error;
    size_t samples;
  } cases[] = {
      {"answers", RecentSamples(), QueryOutcome::kOk, "", 3},
      {"refuses the command",
       ServiceReply{.status = libwyx::wire::kErrL7UnknownCmd, .payload = ""},
       QueryOutcome::kRefused, "ERR_L7_UNKNOWNCMD", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptedDevice device("127.0.0.4", c.reply);
    DeviceFollower follower(device.address(), kQuick);
    const std::optional<DeviceWindow> window = StepToWindow(follower);
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(follower.subscribed());
    EXPECT_EQ(follower.error(), "");
    EXPECT_EQ(window->outcome, c.outcome);
    EXPECT_EQ(window->error, c.error);
    EXPECT_EQ(window->cpu.size(), c.samples);
    // The next query waits for the keep-alive period, refused or not.
    EXPECT_EQ(follower.Step(), std::nullopt);
    EXPECT_GT(follower.UntilDue(), milliseconds(kQuick.keepalive_ms / 2));
  }
}

TEST(DeviceFollower, FollowsADeviceThroughADropAndAsksAgainOnceItIsBack) {
  const uint16_t port = ovra_testing::FreePortPair();
  // Not there at first: refused until it comes.
  DeviceFollower follower({"127.0.0.5", port}, kQuick);
  EXPECT_EQ(follower.Step(), std::nullopt);
  EXPECT_FALSE(follower.subscribed());

  std::optional<ScriptedDevice> device;
  device.emplace("127.0.0.5", RecentSamples(), milliseconds(0), port);
  std::optional<DeviceWindow> window = StepToWindow(follower);
  ASSERT_TRUE(window.has_value()) << follower.error();
  EXPECT_EQ(window->outcome, QueryOutcome::kOk) << window->error;
  ASSERT_TRUE(StepToLink(follower, Link::kConnected));

  device.reset();
  ASSERT_TRUE(StepToLink(follower, Link::kReconnecting));
  EXPECT_TRUE(follower.subscribed()) << "the library reconnects by itself";

  device.emplace("127.0.0.5", RecentSamples(), milliseconds(0), port);
  // Back: the minute missed is asked for at once, not at the keep-alive.
  window = StepToWindow(follower);
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->outcome, QueryOutcome::kOk) << window->error;
  EXPECT_EQ(window->cpu.size(), 3u);
  EXPECT_EQ(follower.link(), Link::kConnected);
}

}  // namespace
}  // namespace ovra::monitor
