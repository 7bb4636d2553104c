// The strict reading of an answer: whole elements only, and how much was kept.
#include "monitor_protocol/answer_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace monitor_protocol {
namespace {

monitor_virt::MonitorResponse ThreeLists() {
  monitor_virt::MonitorResponse response;
  for (int i = 0; i < 2; ++i) {
    auto* cpu = response.add_cpuusage();
    cpu->set_cpu_used(12.5 + i);
    cpu->set_timestamp(1'700'000'000 + i);
    cpu->set_cpu_count(4);
  }
  auto* memory = response.add_memoryusage();
  memory->set_used(1.5e9);
  memory->set_total(8e9);
  memory->set_timestamp(1'700'000'000);
  auto* disk = response.add_diskusage();
  disk->set_allocation(3e10);
  disk->set_capacity(1e11);
  disk->set_timestamp(1'700'000'000);
  return response;
}

// The serialized size of the first `count` CPU elements, key and length included.
size_t CpuPrefix(const monitor_virt::MonitorResponse& response, int count) {
  monitor_virt::MonitorResponse prefix;
  for (int i = 0; i < count; ++i) *prefix.add_cpuusage() = response.cpuusage(i);
  return prefix.ByteSizeLong();
}

TEST(DecodeAnswer, WholeAnswerKeepsEverything) {
  monitor_virt::MonitorResponse sent = ThreeLists();
  sent.set_error_code(enums::errors::ERR_PARAMETER);
  const std::string bytes = sent.SerializeAsString();
  const DecodedAnswer decoded = DecodeAnswer(bytes);
  EXPECT_TRUE(decoded.complete);
  EXPECT_EQ(decoded.kept_bytes, bytes.size());
  EXPECT_EQ(decoded.response.SerializeAsString(), bytes);
}

TEST(DecodeAnswer, EmptyAndUnknownFieldsAreComplete) {
  EXPECT_TRUE(DecodeAnswer("").complete);
  // Field 9 (varint 1) and field 10 (two bytes) are not in the schema.
  const std::string bytes = ThreeLists().SerializeAsString() + "\x48\x01\x52\x02zz";
  const DecodedAnswer decoded = DecodeAnswer(bytes);
  EXPECT_TRUE(decoded.complete);
  EXPECT_EQ(decoded.response.cpuusage_size(), 2);
  EXPECT_EQ(decoded.response.diskusage_size(), 1);
}

TEST(DecodeAnswer, StopsBeforeTheFirstBrokenFieldAndNeverKeepsHalfAnElement) {
  const monitor_virt::MonitorResponse sent = ThreeLists();
  const std::string bytes = sent.SerializeAsString();
  const size_t one_cpu = CpuPrefix(sent, 1);
  struct Case {
    const char* what;
    std::string answer;
    size_t kept;
    int cpu_samples;
  };
  const Case cases[] = {
      // A plain parse would keep a second CPU sample with only some fields.
      {"cut inside the second element", bytes.substr(0, one_cpu + 6), one_cpu, 1},
      {"cut inside a length", bytes.substr(0, one_cpu + 1), one_cpu, 1},
      // The second element's inner key claims wire type 7, which no field has.
      {"broken element", bytes.substr(0, one_cpu) + std::string("\x0a\x02\x0f\x01", 4), one_cpu, 1},
      {"garbage", "\xff\xff\xff\xff", 0, 0},
      {"field number zero", std::string("\x00\x01", 2), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedAnswer decoded = DecodeAnswer(c.answer);
    EXPECT_FALSE(decoded.complete);
    EXPECT_EQ(decoded.kept_bytes, c.kept);
    ASSERT_EQ(decoded.response.cpuusage_size(), c.cpu_samples);
    if (c.cpu_samples > 0) {
      EXPECT_EQ(decoded.response.cpuusage(0).SerializeAsString(),
                sent.cpuusage(0).SerializeAsString());
    }
    EXPECT_EQ(decoded.response.memoryusage_size(), 0);
  }
}

}  // namespace
}  // namespace monitor_protocol
