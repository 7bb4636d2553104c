// /api/devices as the live page draws it: a device's names and errors are
// its own bytes and stay valid UTF-8; its state follows the stale rule; the
// minute holds at most one point a second whatever the device sent. The page
// itself carries no inline script or style.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "export/live_page.h"

namespace ovra::monitor {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr int64_t kNow = 1'700'000'000;

nlohmann::json OneDevice(const DeviceWindow& window, std::optional<int64_t> stale_after = {},
                         const std::string& name = "") {
  LiveDevices devices;
  devices.time = kNow;
  devices.windows = {window};
  devices.names = {name};
  devices.stale_after = stale_after;
  return nlohmann::json::parse(DevicesJson(devices))["devices"][0];
}

// CPU samples at `ages` seconds before kNow, oldest first.
DeviceWindow SampledAt(const std::vector<int64_t>& ages) {
  DeviceWindow window;
  window.device = "10.0.0.1:50504";
  for (const int64_t age : ages) window.cpu.push_back({kNow - age, 12.5, 4});
  return window;
}

TEST(ExportLivePage, DevicesTextStaysValidUtf8) {
  DeviceWindow up = SampledAt({1});
  up.device = "<img src=x onerror=alert(1)>\xff";
  DeviceWindow down;
  down.device = "10.0.0.2:50504";
  down.outcome = QueryOutcome::kMalformed;
  down.error = "bad \"answer\" & <b>\xc0";
  LiveDevices devices;
  devices.time = kNow;
  devices.windows = {up, down};
  devices.names = {"rack \xfe 1", ""};
  const nlohmann::json json = nlohmann::json::parse(DevicesJson(devices));
  EXPECT_EQ(json["devices"][0]["device"], "<img src=x onerror=alert(1)>\xef\xbf\xbd");
  EXPECT_EQ(json["devices"][0]["name"], "rack \xef\xbf\xbd 1");
  EXPECT_EQ(json["devices"][0]["state"], "up");
  EXPECT_TRUE(json["devices"][1]["name"].is_null());
  EXPECT_EQ(json["devices"][1]["state"], "down");
  EXPECT_EQ(json["devices"][1]["reason"], "bad \"answer\" & <b>\xef\xbf\xbd");
}

// Stale past the device's limit (core's rule, stale_limit_test.cpp), which
// the page shows.
TEST(ExportLivePage, StaleLimitFollowsTheDevicesInterval) {
  const struct {
    const char* what;
    std::vector<int64_t> ages;
    std::optional<int64_t> chosen;
    const char* state;
    int64_t stale_after;
    const char* reason;
  } cases[] = {
      {"every 15 s, 40 s ago", {70, 55, 40}, {}, "up", 45, nullptr},
      {"every 15 s, 46 s ago", {76, 61, 46}, {}, "stale", 45, "no sample for 46 s"},
      {"--stale-after 5s, 6 s ago", {8, 7, 6}, 5, "stale", 5, "no sample for 6 s"},
      {"no sample", {}, {}, "stale", 10, "no sample in the last minute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const nlohmann::json device = OneDevice(SampledAt(c.ages), c.chosen);
    EXPECT_EQ(device["state"], c.state);
    EXPECT_EQ(device["stale_after_seconds"], c.stale_after);
    if (c.reason == nullptr) {
      EXPECT_TRUE(device["reason"].is_null()) << device;
    } else {
      EXPECT_EQ(device["reason"], c.reason);
    }
  }
}

// A device that stamps thousands of samples with one second, and samples
// older than the minute, gets one point for that second and none older.
TEST(ExportLivePage, MinuteHoldsOnePointASecond) {
  DeviceWindow window;
  window.device = "10.0.0.1:50504";
  for (int i = 0; i < 5; ++i) window.memory.push_back({kNow - 90 + i, 1e9, 8e9});
  for (int i = 0; i < 5000; ++i) window.memory.push_back({kNow - 30, 1e9 + i, 8e9});
  window.memory.push_back({kNow - 1, 2e9, 8e9});
  const nlohmann::json minute = OneDevice(window)["minute"]["memory"];
  ASSERT_EQ(minute.size(), 2u) << minute;
  EXPECT_EQ(minute[0], nlohmann::json::array({kNow - 30, 1e9 + 4999}));
  EXPECT_EQ(minute[1], nlohmann::json::array({kNow - 1, 2e9}));
}

// Content-Security-Policy default-src 'self' would stop inline code: the
// page loads its script and style from files of their own.
TEST(ExportLivePage, PageLoadsItsScriptAndStyleFromFiles) {
  const HttpResponse page = LivePage();
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_THAT(page.body, HasSubstr("<script src=\"/live.js\"></script>"));
  EXPECT_THAT(page.body, HasSubstr("<link rel=\"stylesheet\" href=\"/live.css\">"));
  EXPECT_THAT(page.body, Not(HasSubstr("<style")));
  EXPECT_THAT(page.body, Not(HasSubstr("style=")));
  EXPECT_THAT(page.body, Not(testing::ContainsRegex("<script>|\\bon[a-z]+=")));
  EXPECT_EQ(LiveScript().content_type, "text/javascript; charset=utf-8");
  EXPECT_THAT(LiveScript().body, HasSubstr("/api/devices"));
  EXPECT_EQ(LiveStyle().content_type, "text/css; charset=utf-8");
}

}  // namespace
}  // namespace ovra::monitor
