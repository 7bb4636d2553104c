#include "core/window_answers.h"

#include <algorithm>
#include <vector>

#include "base/saturating_time.h"
#include "monitor_protocol/answer_decoder.h"
#include "monitor_protocol/error_names.h"

namespace ovra::monitor {
namespace {

// `piece`, reaching as far beyond the window's edges as the sample checks
// allow where it lies at one.
Piece WithEdges(const Piece& piece, const DeviceWindow& window) {
  const monitor_protocol::SampleTimes edges =
      monitor_protocol::TimesForWindow(window.from, window.to);
  return Piece{.from = piece.from == window.from ? edges.earliest : piece.from,
               .to = piece.to == window.to ? edges.latest : piece.to};
}

template <typename Sample>
void KeepBetween(const std::vector<Sample>& samples, const Piece& times,
                 std::vector<Sample>& kept) {
  for (const Sample& sample : samples) {
    if (sample.time >= times.from && sample.time <= times.to) kept.push_back(sample);
  }
}

template <typename Sample>
void SortByTime(std::vector<Sample>& samples) {
  std::stable_sort(samples.begin(), samples.end(),
                   [](const Sample& a, const Sample& b) { return a.time < b.time; });
}

// The times of the window's samplings, each once, oldest first.
std::vector<int64_t> SamplingTimes(const DeviceWindow& window) {
  std::vector<int64_t> times;
  times.reserve(HeldSamples(window));
  for (const CpuSample& sample : window.cpu) times.push_back(sample.time);
  for (const UsageSample& sample : window.memory) times.push_back(sample.time);
  for (const UsageSample& sample : window.disk) times.push_back(sample.time);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

void NoteHeldFrom(DeviceWindow& window) {
  const std::vector<int64_t> times = SamplingTimes(window);
  if (times.empty()) return;
  const int64_t usual = UsualInterval(times);
  const int64_t slack = std::max<int64_t>(2, SaturatingAdd(usual, usual));
  if (SaturatingSub(times.front(), window.from) > slack) window.held_from = times.front();
}

}  // namespace

TakenAnswer ReadAnswer(std::string_view answer, int64_t from, int64_t to) {
  const monitor_protocol::DecodedAnswer decoded = monitor_protocol::DecodeAnswer(answer);
  TakenAnswer taken;
  taken.samples = monitor_protocol::SamplesOf(decoded.response);
  taken.damage = monitor_protocol::DropDamagedSamples(monitor_protocol::TimesForWindow(from, to),
                                                      taken.samples);
  if (!decoded.complete) {
    taken.outcome = QueryOutcome::kMalformed;
    taken.error = "malformed answer (" + std::to_string(decoded.kept_bytes) + " of " +
                  std::to_string(answer.size()) + " bytes kept)";
  } else if (decoded.response.error_code() != 0) {
    taken.outcome = QueryOutcome::kRefused;
    taken.error = monitor_protocol::ErrorCodeName(decoded.response.error_code());
  }
  return taken;
}

void AddDamage(const monitor_protocol::SampleDamage& more, monitor_protocol::SampleDamage& sum) {
  sum.not_finite += more.not_finite;
  sum.negative += more.negative;
  sum.over_total += more.over_total;
  sum.outside_window += more.outside_window;
}

int64_t UsualInterval(const std::vector<int64_t>& sampling_times) {
  if (sampling_times.size() < 2) return 1;
  std::vector<int64_t> intervals(sampling_times.size() - 1);
  for (size_t i = 1; i < sampling_times.size(); ++i) {
    intervals[i - 1] = SaturatingSub(sampling_times[i], sampling_times[i - 1]);
  }
  // The middle one: a lost sample or a burst after a reconnect moves it not.
  const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
  std::nth_element(intervals.begin(), middle, intervals.end());
  return *middle;
}

int64_t UsualInterval(const DeviceWindow& window) { return UsualInterval(SamplingTimes(window)); }

size_t HeldSamples(const DeviceWindow& window) {
  return window.cpu.size() + window.memory.size() + window.disk.size();
}

InPiece SamplesInPiece(const Piece& piece, const monitor_protocol::SampleLists& samples,
                       const DeviceWindow& window) {
  const Piece times = WithEdges(piece, window);
  InPiece in;
  const auto take = [&](int64_t time) {
    if (time < times.from || time > times.to) return;
    ++in.samples;
    in.oldest = std::min(in.oldest.value_or(time), time);
  };
  for (const CpuSample& sample : samples.cpu) take(sample.time);
  for (const UsageSample& sample : samples.memory) take(sample.time);
  for (const UsageSample& sample : samples.disk) take(sample.time);
  return in;
}

void KeepCovered(const Piece& covered, const monitor_protocol::SampleLists& samples,
                 DeviceWindow& window) {
  const Piece times = WithEdges(covered, window);
  KeepBetween(samples.cpu, times, window.cpu);
  KeepBetween(samples.memory, times, window.memory);
  KeepBetween(samples.disk, times, window.disk);
}

void FinishWindow(bool covered, DeviceWindow& window) {
  SortByTime(window.cpu);
  SortByTime(window.memory);
  SortByTime(window.disk);
  if (covered) NoteHeldFrom(window);
}

}  // namespace ovra::monitor
