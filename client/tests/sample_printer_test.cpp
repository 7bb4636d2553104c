// The console lines of the samples: number format and order.
#include "sample_printer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

namespace monitor_client {
namespace {

std::string Print(const monitor_virt::MonitorResponse& response) {
  std::ostringstream out;
  PrintSamples(response, out);
  return out.str();
}

struct NumberCase {
  double first;
  double second;
  uint64_t timestamp;
  const char* text;  // the two doubles and the timestamp as printed
};

// The stream's default format: %g with six significant digits, integers
// without a point, exponent form from a million on, the sign of zero kept.
constexpr NumberCase kNumberCases[] = {
    {12.5, 42.0, 42, "12.5 42 42"},
    {0.0, 2.5e6, 1700000000, "0 2.5e+06 1700000000"},
    {100.0, 1.0 / 3.0, 7, "100 0.333333 7"},
    {-0.0, 0.0001, 0, "-0 0.0001 0"},
    {123456.0, 1234567.0, 1, "123456 1.23457e+06 1"},
    {0.00001, 1e100, 2, "1e-05 1e+100 2"},
    {99.99999, 3.0, std::numeric_limits<uint64_t>::max(), "100 3 18446744073709551615"},
};

TEST(PrintSamples, NumbersUseTheStreamDefaultFormat) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.text);
    monitor_virt::MonitorResponse response;
    monitor_virt::MemoryUsage* memory = response.add_memoryusage();
    memory->set_used(c.first);
    memory->set_total(c.second);
    memory->set_timestamp(c.timestamp);
    monitor_virt::DiskUsage* disk = response.add_diskusage();
    disk->set_allocation(c.first);
    disk->set_capacity(c.second);
    disk->set_timestamp(c.timestamp);
    EXPECT_EQ(Print(response), std::string("memory == ") + c.text + "\ndisk == " + c.text + "\n");
  }
}

TEST(PrintSamples, CpuLineLeavesOutTheCpuCount) {
  monitor_virt::MonitorResponse response;
  monitor_virt::TotalCpuUsage* cpu = response.add_cpuusage();
  cpu->set_cpu_used(12.5);
  cpu->set_timestamp(42);
  cpu->set_cpu_count(8);
  EXPECT_EQ(Print(response), "cpu == 12.5 42\n");
}

TEST(PrintSamples, ListsInTurnEachInWireOrder) {
  // Built from the wire with the elements of the three lists interleaved, so
  // the output order is the printer's and each list keeps its arrival order.
  std::string wire;
  auto append = [&wire](char key, const google::protobuf::MessageLite& element) {
    const std::string bytes = element.SerializeAsString();
    ASSERT_LT(bytes.size(), 128u);  // a one-byte length
    wire += key;
    wire += static_cast<char>(bytes.size());
    wire += bytes;
  };
  for (int i = 1; i <= 3; ++i) {
    monitor_virt::TotalCpuUsage cpu;
    cpu.set_cpu_used(i * 10.0);
    cpu.set_timestamp(static_cast<uint64_t>(i));
    append(0x0A, cpu);
    if (i <= 2) {
      monitor_virt::MemoryUsage memory;
      memory.set_used(i);
      memory.set_total(16.0);
      memory.set_timestamp(static_cast<uint64_t>(i));
      append(0x12, memory);
    }
    if (i == 2) {
      monitor_virt::DiskUsage disk;
      disk.set_allocation(5.0);
      disk.set_capacity(50.0);
      disk.set_timestamp(9);
      append(0x1A, disk);
    }
  }
  monitor_virt::MonitorResponse response;
  ASSERT_TRUE(response.ParseFromString(wire));

  EXPECT_EQ(Print(response),
            "cpu == 10 1\n"
            "cpu == 20 2\n"
            "cpu == 30 3\n"
            "memory == 1 16 1\n"
            "memory == 2 16 2\n"
            "disk == 5 50 9\n");
}

}  // namespace
}  // namespace monitor_client
