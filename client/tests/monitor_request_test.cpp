// The query's window and its bytes on the wire.
#include "monitor_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "timestamp.h"

namespace monitor_client {
namespace {

int64_t FixedClock() { return 1'700'000'000; }

int64_t ticks = 0;
// A clock whose every read is one second later than the one before.
int64_t TickingClock() { return ticks++; }

std::vector<char> Bytes(std::initializer_list<uint8_t> bytes) {
  return std::vector<char>(bytes.begin(), bytes.end());
}

TEST(MonitorRequest, QueryOfTheLastTwoMinutesOnTheWire) {
  const monitor_virt::MonitorRequest request = BuildMonitorRequest(FixedClock);
  EXPECT_EQ(SerializeMonitorRequest(request),
            Bytes({0x08, 0x01, 0x10, 0x88, 0xe1, 0xcf, 0xaa, 0x06, 0x18, 0x80, 0xe2, 0xcf,
                   0xaa, 0x06}));
}

TEST(MonitorRequest, ReadsTheClockForTheStartFirst) {
  ticks = 1'000;
  const monitor_virt::MonitorRequest request = BuildMonitorRequest(TickingClock);
  EXPECT_EQ(request.starttimestamp(), 880u);
  EXPECT_EQ(request.endtimestamp(), 1'001u);
}

TEST(GetCurrentTimestamp, WholeSecondsOfTheRealTimeClock) {
  const time_t before = time(nullptr);
  const int64_t now = getCurrentTimestamp();
  const time_t after = time(nullptr);
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace monitor_client
