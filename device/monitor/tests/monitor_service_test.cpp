/*
 * Exercises MonitorService on the real host: what it answers before any sampling, whether one
 * round of CPU, memory and disk values is plausible, and whether sampling and answering can
 * overlap on several threads. The tests call SampleNow() themselves, so each one decides how many
 * rounds exist. Answers come back as serialized MonitorResponse bytes and are parsed before they
 * are compared. CpuTicks() and NowSeconds() read the host independently, to give bounds for what
 * the service reports.
 */
#include "monitor/monitor_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "enums/action.pb.h"
#include "enums/errors.pb.h"
#include "testing/eventually.h"
#include "virt_vm/monitor_virt.pb.h"

namespace ovra_device {
namespace {

using monitor_virt::MonitorResponse;

uint64_t NowSeconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// Both edges are whole seconds since the epoch, as NowSeconds() gives them, so Query(0,
// UINT64_MAX) asks for every round held.
std::string Query(uint64_t start, uint64_t end) {
  monitor_virt::MonitorRequest request;
  request.set_action(enums::action::TYPE_QUERY);
  request.set_starttimestamp(start);
  request.set_endtimestamp(end);
  return request.SerializeAsString();
}

TEST(MonitorServiceTest, NothingToTellBeforeTheFirstSampling) {
  MonitorService service(MonitorOptions{});
  // With no round held, both calls return an empty string, not a message with an error code.
  EXPECT_EQ(service.LatestSnapshot(), "");
  EXPECT_EQ(service.Answer(Query(0, UINT64_MAX)), "");
}

// The clock ticks of all CPUs so far, from the first line of /proc/stat.
uint64_t CpuTicks() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  stat >> cpu;
  uint64_t total = 0;
  // The sum ends where extraction fails on the "cpu0" label of the next line. Guest columns are
  // added too, which does not matter because the caller only looks for growth.
  for (uint64_t ticks = 0; stat >> ticks;) total += ticks;
  return total;
}

TEST(MonitorServiceTest, RealSamplingOfThisHostIsPlausible) {
  MonitorService service(MonitorOptions{});
  // Read after the constructor has run, so growth past this value lies entirely after the
  // service's own baseline. With no tick in between there would be no share of busy time to
  // compute.
  const uint64_t baseline_ticks = CpuTicks();
  // Clock ticks have passed since the constructor's CPU baseline.
  ASSERT_TRUE(ovra_testing::Eventually(std::chrono::seconds(5),
                                       [&] { return CpuTicks() > baseline_ticks; }));
  // The two clock readings bracket the sampling, so the round's stamp must lie between them even
  // if the second changes during the call.
  const uint64_t before = NowSeconds();
  service.SampleNow();
  const uint64_t after = NowSeconds();

  MonitorResponse snapshot;
  ASSERT_TRUE(snapshot.ParseFromString(service.LatestSnapshot()));
  ASSERT_EQ(snapshot.cpuusage_size(), 1);
  ASSERT_EQ(snapshot.memoryusage_size(), 1);
  ASSERT_EQ(snapshot.diskusage_size(), 1);

  const auto& cpu = snapshot.cpuusage(0);
  EXPECT_GE(cpu.cpu_used(), 0.0);
  EXPECT_LE(cpu.cpu_used(), 100.0);
  EXPECT_EQ(cpu.cpu_count(), sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_GE(cpu.timestamp(), before);
  EXPECT_LE(cpu.timestamp(), after);

  const auto& memory = snapshot.memoryusage(0);
  EXPECT_GT(memory.total(), 1024.0 * 1024);
  EXPECT_GT(memory.used(), 0.0);
  EXPECT_LE(memory.used(), memory.total());
  // All parts carry the stamp of their round, not of their own reading.
  EXPECT_EQ(memory.timestamp(), cpu.timestamp());

  const auto& disk = snapshot.diskusage(0);
  EXPECT_GT(disk.capacity(), 0.0);
  EXPECT_GT(disk.allocation(), 0.0);
  EXPECT_LE(disk.allocation(), disk.capacity());
  EXPECT_EQ(disk.timestamp(), cpu.timestamp());

  // The query over the last minutes returns the same round.
  const std::string answer = service.Answer(Query(after - 120, after));
  MonitorResponse response;
  ASSERT_TRUE(response.ParseFromString(answer));
  EXPECT_EQ(response.error_code(), enums::errors::ERR_OK);
  ASSERT_EQ(response.cpuusage_size(), 1);
  EXPECT_EQ(response.cpuusage(0).SerializeAsString(), cpu.SerializeAsString());
}

TEST(MonitorServiceTest, SamplingAndAnsweringFromSeveralThreads) {
  MonitorService service(MonitorOptions{});
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        MonitorResponse response;
        EXPECT_TRUE(response.ParseFromString(service.Answer(Query(0, UINT64_MAX))));
        // The size bound is checked on the widest possible query while rounds are still being
        // added.
        EXPECT_LE(service.Answer(Query(0, UINT64_MAX)).size(), 10000u);
        EXPECT_TRUE(response.ParseFromString(service.LatestSnapshot()));
      }
    });
  }
  std::thread second_sampler([&] {
    for (int i = 0; i < 20; ++i) service.SampleNow();
  });
  for (int i = 0; i < 20; ++i) service.SampleNow();
  second_sampler.join();
  // Set only after both samplers are done, so the readers keep going through the last round.
  stop = true;
  for (std::thread& reader : readers) reader.join();

  MonitorResponse response;
  ASSERT_TRUE(response.ParseFromString(service.Answer(Query(0, UINT64_MAX))));
  // Two samplers with 20 rounds each make 40: none may be lost or merged, even when several share
  // a second.
  EXPECT_EQ(response.memoryusage_size(), 40);
}

}  // namespace
}  // namespace ovra_device
