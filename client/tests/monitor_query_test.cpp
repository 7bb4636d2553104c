// One query run against the recording stand-in of the messaging library: what
// reaches the library, in which order, and what the console shows.
#include "monitor_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "libwyx_recording_fake.h"

namespace monitor_client {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A clock that stands still, so the window in the request bytes can be checked exactly: it ends at
// 1700000000 and starts at 1699999880.
int64_t FixedClock() { return 1'700'000'000; }

void OnConnect(_WyxDeviceId*, void*, int32_t) {}
void OnRouterEvent(uint16_t, const char*, uint32_t, void*) {}

// One CPU sample {12.5, 42} as MonitorResponse bytes.
const std::string kAnswer = std::string("\x0A\x0B\x09", 3) +
                            std::string("\x00\x00\x00\x00\x00\x00\x29\x40", 8) +
                            std::string("\x10\x2A", 2);

// The pause is a plain function, so what it observes lives here.
std::ostringstream* output = nullptr;
// One entry per pause, each the whole console text at that moment, so a test can check both how
// often the run paused and what had been printed by then.
std::vector<std::string> output_at_pause;
void RecordPause() { output_at_pause.push_back(output->str()); }

class MonitorQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFresh(); }
  // Kept apart from SetUp so that a test with several runs can call it between them. The fake's
  // state, output_at_pause and output live outside the fixture, so a new fixture object alone
  // would not reset them.
  void StartFresh() {
    libwyx_fake::Reset();
    output_at_pause.clear();
    out_.str("");
    output = &out_;
  }
  // out_ is destroyed with the fixture, so the global pointer to it must not stay behind.
  void TearDown() override { output = nullptr; }

  int Run() { return RunMonitorQuery(OnConnect, OnRouterEvent, out_, FixedClock, RecordPause); }

  std::ostringstream out_;
};

TEST_F(MonitorQueryTest, QueryReachesTheLibraryWithTheFixedValues) {
  libwyx_fake::ScriptResult("libwyx_createInstanceEx", 0x5A5A0);
  // The scripted integer comes back as the handle, and the same value must then turn up in the
  // send, the receive and the release.
  const WyxHandle instance = reinterpret_cast<WyxHandle>(0x5A5A0);
  libwyx_fake::ScriptReception(kAnswer, 504);
  ASSERT_EQ(Run(), 0);

  EXPECT_THAT(libwyx_fake::CalledFunctions(),
              ElementsAre("libwyx_init", "libwyx_getRemoteWyxDeviceId", "libwyx_createInstanceEx",
                          "libwyx_sync_send", "libwyx_sync_recv", "libwyx_releaseInstance"));

  const libwyx_fake::Call lookup = libwyx_fake::CallsTo("libwyx_getRemoteWyxDeviceId").at(0);
  EXPECT_EQ(lookup.text, "127.0.0.1");
  EXPECT_EQ(lookup.timeout, 1000);

  const libwyx_fake::Call create = libwyx_fake::CallsTo("libwyx_createInstanceEx").at(0);
  EXPECT_EQ(create.record, lookup.record);  // the identifier the lookup filled
  EXPECT_EQ(create.type, 0);
  EXPECT_EQ(create.timeout, 1000);
  EXPECT_EQ(create.connect_callback, &OnConnect);
  EXPECT_EQ(create.context, nullptr);

  const libwyx_fake::Call send = libwyx_fake::CallsTo("libwyx_sync_send").at(0);
  EXPECT_EQ(send.instance, instance);
  EXPECT_EQ(send.prot, 504);
  EXPECT_EQ(send.cmd_group, 0x301u);
  EXPECT_EQ(send.cmd, 5u);
  // 08 01 is the action, 10 starts the varint 1699999880 and 18 the varint 1700000000: 2 + 6 + 6 =
  // 14 bytes. No byte is zero, so building the string from a plain literal does not cut it short.
  EXPECT_EQ(send.payload, std::string("\x08\x01\x10\x88\xe1\xcf\xaa\x06\x18\x80\xe2\xcf\xaa\x06"));
  EXPECT_EQ(send.length, 14u);
  EXPECT_EQ(send.timeout, 1000);

  const libwyx_fake::Call receive = libwyx_fake::CallsTo("libwyx_sync_recv").at(0);
  EXPECT_EQ(receive.instance, instance);
  EXPECT_EQ(receive.size, 10000u);
  EXPECT_EQ(receive.timeout, 1000);

  EXPECT_EQ(libwyx_fake::CallsTo("libwyx_releaseInstance").at(0).instance, instance);

  // The pause comes after the last line and only once.
  EXPECT_EQ(out_.str(), " ====== \ncpu == 12.5 42\n");
  EXPECT_THAT(output_at_pause, ElementsAre(out_.str()));
}

TEST_F(MonitorQueryTest, NoInstanceEndsTheRunWithoutSendingOrPausing) {
  // A result of 0 is a null handle. With no instance there is nothing to release either, so the
  // call list ends at the creation.
  libwyx_fake::ScriptResult("libwyx_createInstanceEx", 0);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(out_.str(), "init failed\n");
  EXPECT_THAT(output_at_pause, IsEmpty());
  EXPECT_THAT(libwyx_fake::CalledFunctions(),
              ElementsAre("libwyx_init", "libwyx_getRemoteWyxDeviceId", "libwyx_createInstanceEx"));
}

TEST_F(MonitorQueryTest, RefusedReceiveIsAnEmptyAnswer) {
  // The library wrote bytes but refused: none of them may be shown.
  libwyx_fake::ScriptReception(kAnswer, 504);
  libwyx_fake::ScriptResult("libwyx_sync_recv", -1);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(out_.str(), " ====== \n");
  // The refusal does not end the run: it still pauses after the separator.
  EXPECT_THAT(output_at_pause, ElementsAre(" ====== \n"));
}

TEST_F(MonitorQueryTest, OtherRefusalsDoNotEndTheRun) {
  const struct {
    const char* function;
    int64_t result;
  } refusals[] = {
      {"libwyx_init", 3},
      {"libwyx_getRemoteWyxDeviceId", 260},
      {"libwyx_sync_send", -260},
      {"libwyx_sync_send", 0},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.function);
    // SetUp ran once for the whole test; without this call the console text and pauses of the
    // previous case would still be there.
    StartFresh();
    libwyx_fake::ScriptResult(refusal.function, refusal.result);
    libwyx_fake::ScriptReception(kAnswer, 504);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(out_.str(), " ====== \ncpu == 12.5 42\n");
    EXPECT_EQ(output_at_pause.size(), 1u);
  }
}

}  // namespace
}  // namespace monitor_client
