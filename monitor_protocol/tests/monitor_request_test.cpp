// The query's window and its bytes on the wire.
#include "monitor_protocol/monitor_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "enums/action.pb.h"

namespace monitor_protocol {
namespace {

int64_t FixedClock() { return 1'700'000'000; }

// Clock is a plain function pointer that can hold no state, so the count lives here and a test
// sets it before use.
int64_t ticks = 0;
// A clock whose every read is one second later than the one before.
int64_t TickingClock() { return ticks++; }

std::vector<char> Bytes(std::initializer_list<uint8_t> bytes) {
  return std::vector<char>(bytes.begin(), bytes.end());
}

TEST(MonitorRequest, QueryOfTheLastTwoMinutesOnTheWire) {
  const monitor_virt::MonitorRequest request = BuildMonitorRequest(FixedClock);
  // Key 0x08 holds the action, 0x10 the start and 0x18 the end. The times are varints of seven
  // bits a byte, low bits first: 88 e1 and 80 e2 differ by 120.
  EXPECT_EQ(SerializeMonitorRequest(request),
            Bytes({0x08, 0x01, 0x10, 0x88, 0xe1, 0xcf, 0xaa, 0x06, 0x18, 0x80, 0xe2, 0xcf,
                   0xaa, 0x06}));
}

TEST(MonitorRequest, ReadsTheClockForTheStartFirst) {
  // The start reads 1000 and becomes 880, the end reads 1001; reads in the other order would give
  // 881 and 1000.
  ticks = 1'000;
  const monitor_virt::MonitorRequest request = BuildMonitorRequest(TickingClock);
  EXPECT_EQ(request.starttimestamp(), 880u);
  EXPECT_EQ(request.endtimestamp(), 1'001u);
}

TEST(BuildWindowRequest, CarriesTheWindowAsGiven) {
  const monitor_virt::MonitorRequest request = BuildWindowRequest(1'699'999'400, 1'700'000'000);
  EXPECT_EQ(request.action(), enums::action::TYPE_QUERY);
  EXPECT_EQ(request.starttimestamp(), 1'699'999'400u);
  EXPECT_EQ(request.endtimestamp(), 1'700'000'000u);
}

}  // namespace
}  // namespace monitor_protocol
