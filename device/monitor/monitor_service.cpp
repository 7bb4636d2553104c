#include "monitor/monitor_service.h"

#include <algorithm>
#include <utility>

#include "monitor/monitor_answer.h"
#include "monitor/synthetic_rounds.h"

namespace ovra_device {
namespace {

uint64_t SecondsSinceEpoch() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<uint64_t>(std::max<std::chrono::seconds::rep>(seconds.count(), 0));
}

}  // namespace

MonitorService::MonitorService(MonitorOptions options)
    : options_(std::move(options)),
      sampler_("/proc", options_.disk_path),
      history_(options_.history) {}

void MonitorService::SampleNow() {
  // Held across both steps so that concurrent callers add their rounds in the order they were
  // stamped; the history lock is taken only after sampling, so answers do not wait while /proc is
  // read.
  std::lock_guard sampling(sampler_mutex_);
  SamplingRound round = sampler_.Sample(SecondsSinceEpoch());
  std::lock_guard lock(history_mutex_);
  history_.Add(std::move(round));
}

void MonitorService::AddSyntheticPast(std::chrono::seconds span, std::chrono::seconds interval) {
  const uint64_t now = SecondsSinceEpoch();
  const uint64_t step = static_cast<uint64_t>(std::max<std::chrono::seconds::rep>(interval.count(), 1));
  const uint64_t back = static_cast<uint64_t>(std::max<std::chrono::seconds::rep>(span.count(), 0));
  std::lock_guard sampling(sampler_mutex_);
  const SamplingRound like = sampler_.Sample(now);
  std::lock_guard lock(history_mutex_);
  for (uint64_t time = now > back ? now - back : 0; time + step <= now; time += step) {
    history_.Add(SyntheticRound(time, like));
  }
}

std::string MonitorService::Answer(std::string_view request) const {
  std::lock_guard lock(history_mutex_);
  return AnswerMonitorRequest(request, history_, options_.max_answer_bytes);
}

std::string MonitorService::LatestSnapshot() const {
  std::lock_guard lock(history_mutex_);
  const SamplingRound* newest = history_.Newest();
  return newest ? SerializeRound(*newest) : std::string();
}

}  // namespace ovra_device
