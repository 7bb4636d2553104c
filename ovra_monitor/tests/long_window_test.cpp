// Windows longer than one answer holds, against devices in this process:
// one that answers as the stand-in device does (trimming the oldest
// samplings to its bound) over a history of the test's making, and one
// that answers every piece with a trimmed answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/device_connection.h"
#include "monitor/monitor_answer.h"
#include "monitor/sample_history.h"
#include "scripted_device.h"
#include "virt_vm/monitor_virt.pb.h"

namespace ovra::monitor {
namespace {

using Clock = std::chrono::steady_clock;
using ovra_device::SampleHistory;
using ovra_device::SamplingRound;
using ovra_device::ServiceReply;
using testing::ScriptedDevice;

constexpr int64_t kDay = 86400;
constexpr int64_t kStart = 1'700'000'000;

SamplingRound Round(int64_t time) {
  return SamplingRound{.timestamp = static_cast<uint64_t>(time),
                       .cpu = ovra_device::CpuSample{.percent = static_cast<double>(time % 97),
                                                     .cpu_count = 8},
                       .memory = ovra_device::MemorySample{.used_bytes = 2e9, .total_bytes = 8e9},
                       .disk = ovra_device::DiskSample{.used_bytes = 5e10,
                                                       .capacity_bytes = 1e11}};
}

// A device answering from `times` (oldest first) as the stand-in device
// does, each answer at most `max_bytes`.
ScriptedDevice::Script HistoryOf(const std::vector<int64_t>& times, size_t max_bytes) {
  auto history = std::make_shared<SampleHistory>(std::chrono::seconds(10 * kDay));
  for (const int64_t time : times) history->Add(Round(time));
  return [history, max_bytes](const monitor_virt::MonitorRequest& request) {
    return ServiceReply{
        .status = 0,
        .payload = ovra_device::AnswerMonitorRequest(request.SerializeAsString(), *history,
                                                     max_bytes)};
  };
}

std::vector<int64_t> Every(int64_t from, int64_t to, int64_t step) {
  std::vector<int64_t> times;
  for (int64_t time = from; time <= to; time += step) times.push_back(time);
  return times;
}

std::vector<int64_t> Join(std::vector<std::vector<int64_t>> parts) {
  std::vector<int64_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

template <typename Sample>
std::vector<int64_t> TimesOf(const std::vector<Sample>& samples) {
  std::vector<int64_t> times;
  for (const Sample& sample : samples) times.push_back(sample.time);
  return times;
}

TEST(LongWindow, EverySampleTheDeviceHoldsInTimeOrderOnce) {
  struct Case {
    std::string name;
    std::vector<int64_t> history;  // sampling times, oldest first
    size_t max_bytes;              // of one answer
    int most_queries;
    std::optional<int64_t> held_from;
  };
  const std::vector<Case> cases = {
      {"a day of 1-second samplings", Every(kStart, kStart + kDay - 1, 1), 10000, 625,
       std::nullopt},
      // Two samplings in one second where an answer is trimmed, a stretch
      // every 7 s, an hour without any, and a device bound below the known.
      {"gaps, doubled seconds, a smaller bound",
       Join({Every(kStart, kStart + 3000, 7), Every(kStart + 6600, kStart + 6900, 1),
             {kStart + 6900, kStart + 6900, kStart + 6901}, Every(kStart + 6902, kStart + 7600, 1),
             Every(kStart + 7603, kStart + 7800, 3)}),
       6000, 80, std::nullopt},
      {"a history that starts inside the window", Every(kStart + 3600, kStart + 7800, 1), 10000,
       60, kStart + 3600},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedDevice device("127.0.0.2", HistoryOf(test.history, test.max_bytes));
    const int64_t to = test.history.back();
    const DeviceWindow window =
        QueryOnce(device.address(), kStart, to, Clock::now() + std::chrono::seconds(30));
    EXPECT_EQ(window.outcome, QueryOutcome::kOk) << window.error;
    EXPECT_EQ(TimesOf(window.cpu), test.history);
    EXPECT_EQ(TimesOf(window.memory), test.history);
    EXPECT_EQ(TimesOf(window.disk), test.history);
    EXPECT_LE(device.queries(), test.most_queries);
    EXPECT_EQ(window.held_from, test.held_from);
  }
}

// Each piece comes back full, its samples in its last two seconds and all
// but one in the earlier: that second is asked for again, so each query
// gains a second and one sample.
TEST(LongWindow, ADeviceThatTrimsEveryAnswerIsAskedNoLongerThanTheDeadline) {
  ScriptedDevice device("127.0.0.2", [](const monitor_virt::MonitorRequest& request) {
    const uint64_t end = request.endtimestamp();
    monitor_virt::MonitorResponse response;
    while (response.ByteSizeLong() < 9990) {
      auto* cpu = response.add_cpuusage();
      cpu->set_cpu_used(50);
      cpu->set_cpu_count(8);
      cpu->set_timestamp(end - 1);
    }
    response.mutable_cpuusage(0)->set_timestamp(end);
    return ServiceReply{.status = 0, .payload = response.SerializeAsString()};
  });
  constexpr auto kDeadline = std::chrono::milliseconds(1500);
  const auto started = Clock::now();
  const DeviceWindow window = QueryOnce(device.address(), kStart, kStart + kDay, started + kDeadline);
  EXPECT_LT(Clock::now() - started, kDeadline + std::chrono::milliseconds(500));
  EXPECT_EQ(window.outcome, QueryOutcome::kUnreachable) << window.error;
  EXPECT_GT(device.queries(), 1);
  EXPECT_FALSE(window.held_from.has_value());
}

}  // namespace
}  // namespace ovra::monitor
