// A device's answer as the window a command shows: its samples, outcome and
// error, for whole, refused, cut and implausible answers.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>

#include "core/device_connection.h"
#include "enums/errors.pb.h"
#include "virt_vm/monitor_virt.pb.h"

namespace ovra::monitor {
namespace {

// Hands serialized answers to TakeAnswer and checks the outcome, error text and number of samples
// it leaves in a DeviceWindow. Answer() builds a plausible message whose second CPU sample can be
// spoiled through its arguments; the cut and refused answers are made from smaller messages. The
// window's from and to are set before the call, since samples are judged against them. When a
// refusal or a cut meets a dropped sample, the error names both and the outcome is kMalformed.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Elements are serialized in the order they were added, which the cut answers below rely on.
void AddCpu(monitor_virt::MonitorResponse& answer, uint64_t time, double used) {
  auto* cpu = answer.add_cpuusage();
  cpu->set_timestamp(time);
  cpu->set_cpu_used(used);
  cpu->set_cpu_count(2);
}

// Two CPU samples, one of memory and one of disk, all in the window
// [1000, 2000]; `cpu_used` is the second CPU sample's value.
monitor_virt::MonitorResponse Answer(double cpu_used = 20, uint64_t cpu_time = 1501) {
  monitor_virt::MonitorResponse answer;
  AddCpu(answer, 1500, 10);
  // Only this second sample takes the arguments, so a spoiled answer still has one good CPU sample
  // to keep.
  AddCpu(answer, cpu_time, cpu_used);
  auto* memory = answer.add_memoryusage();
  memory->set_used(1);
  memory->set_total(2);
  memory->set_timestamp(1500);
  auto* disk = answer.add_diskusage();
  disk->set_allocation(3);
  disk->set_capacity(4);
  disk->set_timestamp(1500);
  return answer;
}

TEST(TakeAnswer, SamplesOutcomeAndError) {
  const std::string whole = Answer().SerializeAsString();
  monitor_virt::MonitorResponse first_cpu;
  AddCpu(first_cpu, 1500, 10);
  // The size of a whole response with one element, so the element's tag and length are already
  // included. It equals the offset of the second element in `whole`.
  const size_t one_cpu = first_cpu.ByteSizeLong();
  // Ends four bytes into the second CPU element: tag, length and two bytes of content.
  const std::string cut = whole.substr(0, one_cpu + 4);
  // The count covers complete elements only; the four bytes of the broken one are in the total but
  // not among those kept.
  const std::string kept = "malformed answer (" + std::to_string(one_cpu) + " of " +
                           std::to_string(cut.size()) + " bytes kept)";
  monitor_virt::MonitorResponse refusal;
  refusal.set_error_code(enums::errors::ERR_PARAMETER);
  monitor_virt::MonitorResponse refusal_with_a_late_sample = refusal;
  // 9000 is far beyond the window's end at 2000, so this sample is dropped in both answers that
  // carry it.
  AddCpu(refusal_with_a_late_sample, 9000, 10);
  monitor_virt::MonitorResponse cut_after_a_late_sample;
  AddCpu(cut_after_a_late_sample, 9000, 10);
  // The two bytes open another element of field 1 and announce five bytes of content that never
  // come. All but these two bytes are therefore kept.
  const std::string late_then_cut = cut_after_a_late_sample.SerializeAsString() + "\x0a\x05";

  // An empty string is a valid protobuf message with no fields set, hence kOk without samples. In
  // the "not finite" and "outside the window" cases one CPU sample goes and the other kinds stay
  // untouched.
  const struct {
    const char* what;
    std::string answer;
    QueryOutcome outcome;
    std::string error;
    size_t cpu, memory, disk;
  } cases[] = {
      {"whole", whole, QueryOutcome::kOk, "", 2, 1, 1},
      {"empty", "", QueryOutcome::kOk, "", 0, 0, 0},
      {"refused", refusal.SerializeAsString(), QueryOutcome::kRefused, "ERR_PARAMETER", 0, 0, 0},
      // The cut second element is dropped whole, with all that came after it.
      {"cut", cut, QueryOutcome::kMalformed, kept, 1, 0, 0},
      {"not finite", Answer(kNan).SerializeAsString(), QueryOutcome::kMalformed,
       "1 sample dropped: 1 not finite", 1, 1, 1},
      {"outside the window", Answer(20, 2006).SerializeAsString(), QueryOutcome::kMalformed,
       "1 sample dropped: 1 outside the window", 1, 1, 1},
      {"refused, and a sample outside the window", refusal_with_a_late_sample.SerializeAsString(),
       QueryOutcome::kMalformed, "ERR_PARAMETER; 1 sample dropped: 1 outside the window", 0, 0,
       0},
      {"a sample outside the window, then cut", late_then_cut, QueryOutcome::kMalformed,
       "malformed answer (" + std::to_string(late_then_cut.size() - 2) + " of " +
           std::to_string(late_then_cut.size()) +
           " bytes kept); 1 sample dropped: 1 outside the window",
       0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new window for each case, so that no samples or error text carry over.
    DeviceWindow window;
    window.from = 1000;
    window.to = 2000;
    TakeAnswer(c.answer, window);
    EXPECT_EQ(window.outcome, c.outcome);
    EXPECT_EQ(window.error, c.error);
    EXPECT_EQ(window.cpu.size(), c.cpu);
    EXPECT_EQ(window.memory.size(), c.memory);
    EXPECT_EQ(window.disk.size(), c.disk);
  }
}

}  // namespace
}  // namespace ovra::monitor
