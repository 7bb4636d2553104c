// The newest sample of each kind: picked from lists, and read from a
// device's publication.
#include "monitor_protocol/snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "enums/errors.pb.h"

namespace monitor_protocol {
namespace {

// Each kind is picked on its own, and the snapshot's time is the latest among the picks. In the
// second case CPU gives 1700000002 and memory 1700000001, so the expected time 1700000003 comes
// from disk alone. Of the two CPU samples at 1700000002, 13 wins over 12.5 because it stands later
// in the list.
TEST(NewestSamples, NewestOfEachListLastOfEqualTimes) {
  const struct {
    const char* what;
    std::vector<CpuSample> cpu;
    std::vector<UsageSample> memory, disk;
    Snapshot newest;
  } cases[] = {
      {"nothing", {}, {}, {}, {}},
      {"out of order, two CPU samples of one time",
       {{1700000002, 12.5, 4}, {1700000001, 99, 4}, {1700000002, 13, 4}},
       {{1700000001, 1.5e9, 8e9}, {1700000000, 2e9, 8e9}},
       {{1700000003, 1e10, 2.5e11}},
       {1700000003, CpuSample{1700000002, 13, 4}, UsageSample{1700000001, 1.5e9, 8e9},
        UsageSample{1700000003, 1e10, 2.5e11}}},
      {"one kind only", {}, {}, {{5, 1, 2}, {4, 2, 2}}, {5, {}, {}, UsageSample{5, 1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Snapshot newest = NewestSamples(c.cpu, c.memory, c.disk);
    EXPECT_EQ(newest.time, c.newest.time);
    // A kind whose list is empty has to stay unset, not turn into a zeroed sample; the last case
    // checks this for CPU and memory.
    EXPECT_EQ(newest.cpu, c.newest.cpu);
    EXPECT_EQ(newest.memory, c.newest.memory);
    EXPECT_EQ(newest.disk, c.newest.disk);
  }
}

// One round as a device publishes it; `time` stamps all three samples.
monitor_virt::MonitorResponse Round(uint64_t time, double cpu_used = 12.5,
                                    double memory_used = 1.5e9) {
  monitor_virt::MonitorResponse round;
  auto* cpu = round.add_cpuusage();
  cpu->set_cpu_used(cpu_used);
  cpu->set_timestamp(time);
  cpu->set_cpu_count(4);
  auto* memory = round.add_memoryusage();
  memory->set_used(memory_used);
  // The total is fixed, so `memory_used` alone decides plausibility: 1.5e9 fits within 8e9, 9e9
  // does not.
  memory->set_total(8e9);
  memory->set_timestamp(time);
  auto* disk = round.add_diskusage();
  disk->set_allocation(3e10);
  disk->set_capacity(1e11);
  disk->set_timestamp(time);
  return round;
}

TEST(DecodeSnapshot, TheNewestRoundOfAWholePlausiblePublication) {
  // Ends in a length-prefixed message, so the case that drops one byte leaves a length running
  // past the end.
  const std::string round = Round(1700000000).SerializeAsString();
  monitor_virt::MonitorResponse two_rounds = Round(1700000000, 10);
  // MergeFrom appends to repeated fields, so one message now holds two samples of each kind; a
  // result of 20, not 10, shows that the later one was taken.
  two_rounds.MergeFrom(Round(1700000001, 20));
  monitor_virt::MonitorResponse refusal;
  refusal.set_error_code(enums::errors::ERR_PARAMETER);
  // NaN compares false with both bounds of a range, so a check that only rejects values outside it
  // would let NaN through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    std::string payload;
    std::optional<double> cpu_used;  // of the snapshot; nullopt when there is none
  } cases[] = {
      {"one round", round, 12.5},
      {"two rounds", two_rounds.SerializeAsString(), 20},
      {"fields the schema does not define", round + "\x48\x01", 12.5},
      {"empty", "", std::nullopt},
      {"only an error code", refusal.SerializeAsString(), std::nullopt},
      {"cut short", round.substr(0, round.size() - 1), std::nullopt},
      {"CPU not a number", Round(1700000000, nan).SerializeAsString(), std::nullopt},
      {"more memory used than there is", Round(1700000000, 12.5, 9e9).SerializeAsString(),
       std::nullopt},
      {"a stamp at 2^63", Round(uint64_t{1} << 63).SerializeAsString(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Snapshot> snapshot = DecodeSnapshot(c.payload);
    // Fatal, because the dereferences below need a snapshot wherever a value is expected.
    ASSERT_EQ(snapshot.has_value(), c.cpu_used.has_value());
    if (!snapshot) continue;
    ASSERT_TRUE(snapshot->cpu && snapshot->memory && snapshot->disk);
    EXPECT_EQ(snapshot->cpu->used_percent, *c.cpu_used);
    EXPECT_EQ(snapshot->time, snapshot->cpu->time);
    EXPECT_EQ(snapshot->disk->total_bytes, 1e11);
  }
}

}  // namespace
}  // namespace monitor_protocol
