// An answer's messages as samples.
#include "monitor_protocol/samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "enums/errors.pb.h"

namespace monitor_protocol {
namespace {

// The time that a stamp of 2^63 becomes when read as int64_t.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Takes the stamp unsigned, so that tests can pass values above the int64_t maximum.
void AddCpu(monitor_virt::MonitorResponse& response, uint64_t time, double used, int32_t count) {
  auto* cpu = response.add_cpuusage();
  cpu->set_timestamp(time);
  cpu->set_cpu_used(used);
  cpu->set_cpu_count(count);
}

TEST(SamplesOf, EveryFieldOfEverySampleInWireOrder) {
  monitor_virt::MonitorResponse response;
  response.set_error_code(enums::errors::ERR_PARAMETER);  // not a sample
  AddCpu(response, 1'700'000'002, 12.5, 4);
  AddCpu(response, 1'700'000'001, 99, 4);  // older, yet second: the order is the device's
  // Unsigned stamps at 2^63 and above read as negative times.
  AddCpu(response, uint64_t{1} << 63, 0, 0);
  // A negative use and count come through unchanged, since SamplesOf converts and does not judge.
  AddCpu(response, std::numeric_limits<uint64_t>::max(), -1, -2);
  auto* memory = response.add_memoryusage();
  // Used and total differ, as do the disk's two sizes and the two times, so a swapped field or
  // list would show.
  memory->set_used(1.5e9);
  memory->set_total(8e9);
  memory->set_timestamp(7);
  auto* disk = response.add_diskusage();
  disk->set_allocation(3e10);
  disk->set_capacity(1e11);
  disk->set_timestamp(8);

  const SampleLists samples = SamplesOf(response);
  // Compares whole lists with the defaulted operator==, so a missing, extra or reordered sample
  // fails as well as a wrong field.
  EXPECT_EQ(samples.cpu, (std::vector<CpuSample>{{1'700'000'002, 12.5, 4},
                                                 {1'700'000'001, 99, 4},
                                                 {kMin, 0, 0},
                                                 {-1, -1, -2}}));
  EXPECT_EQ(samples.memory, (std::vector<UsageSample>{{7, 1.5e9, 8e9}}));
  EXPECT_EQ(samples.disk, (std::vector<UsageSample>{{8, 3e10, 1e11}}));
}

TEST(SamplesOf, AnEmptyAnswerHasNone) {
  // A default message has no elements, so the loops add nothing.
  const SampleLists samples = SamplesOf(monitor_virt::MonitorResponse());
  EXPECT_TRUE(samples.cpu.empty() && samples.memory.empty() && samples.disk.empty());
}

}  // namespace
}  // namespace monitor_protocol
