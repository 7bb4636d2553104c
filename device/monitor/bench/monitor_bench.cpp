// Costs of the monitoring library: one real sampling round of this host (its
// share of a core at 1 Hz is the time per round divided by one second), and
// one query answer over the client's two-minute window and over the full
// ten-minute history, which must be trimmed to the 10000-byte limit.
//
//   device_monitor_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "enums/action.pb.h"
#include "logger/vog.h"
#include "monitor/monitor_answer.h"
#include "monitor/monitor_service.h"
#include "monitor/sample_history.h"
#include "virt_vm/monitor_virt.pb.h"

namespace ovra_device {
namespace {

constexpr uint64_t kNow = 1'700'000'000;
constexpr size_t kMaxAnswer = 10000;

void BM_SampleNow(benchmark::State& state) {
  MonitorService service(MonitorOptions{});
  for (auto _ : state) service.SampleNow();
}
BENCHMARK(BM_SampleNow)->Unit(benchmark::kMicrosecond);

// A history of one round per second for `seconds`, with realistic values.
SampleHistory HistoryOf(uint64_t seconds) {
  SampleHistory history(std::chrono::seconds(600));
  for (uint64_t stamp = kNow - seconds + 1; stamp <= kNow; ++stamp) {
    SamplingRound round;
    round.timestamp = stamp;
    round.cpu = CpuSample{37.25 + static_cast<double>(stamp % 7), 2};
    round.memory = MemorySample{3.1e9 + static_cast<double>(stamp % 1000), 2.5e10};
    round.disk = DiskSample{1.2e11 + static_cast<double>(stamp), 5e11};
    history.Add(round);
  }
  return history;
}

std::string QueryFrom(uint64_t start) {
  monitor_virt::MonitorRequest request;
  request.set_action(enums::action::TYPE_QUERY);
  request.set_starttimestamp(start);
  request.set_endtimestamp(kNow);
  return request.SerializeAsString();
}

void BM_Answer(benchmark::State& state) {
  // Trimmed answers log one record each; they are queued (part of the cost)
  // but not written, which keeps the console out of the figure.
  vog::Vogger::SetLevel(vog::ERROR);
  const uint64_t window = static_cast<uint64_t>(state.range(0));
  const SampleHistory history = HistoryOf(600);
  const std::string request = QueryFrom(kNow - window + 1);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string answer = AnswerMonitorRequest(request, history, kMaxAnswer);
    bytes = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Answer)->ArgName("window_s")->Arg(120)->Arg(600)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ovra_device

BENCHMARK_MAIN();
