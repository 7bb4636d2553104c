/*
 * Reduces lists of samples to the newest of each kind, and does the same for a published payload.
 * DecodeSnapshot decodes, converts, picks the newest and only then checks, so an older damaged
 * sample in the payload does not matter, while one damaged newest sample refuses the whole
 * snapshot.
 */
#include "monitor_protocol/snapshot.h"

#include <algorithm>

#include "monitor_protocol/answer_decoder.h"
#include "monitor_protocol/sample_checks.h"

namespace monitor_protocol {
namespace {

template <typename Sample>
std::optional<Sample> Newest(std::span<const Sample> samples) {
  const Sample* newest = nullptr;
  for (const Sample& sample : samples) {
    // With >= a later sample of equal time wins; with > the first would.
    if (newest == nullptr || sample.time >= newest->time) newest = &sample;
  }
  if (newest == nullptr) return std::nullopt;
  return *newest;
}

bool PassesChecks(const Snapshot& snapshot) {
  // The default range is 0 to the int64_t maximum, so just negative times fail. The damage counts
  // are thrown away.
  const SampleTimes any_time;
  SampleDamage damage;
  return (!snapshot.cpu || CheckCpu(*snapshot.cpu, any_time, damage)) &&
         (!snapshot.memory || CheckUsage(*snapshot.memory, any_time, damage)) &&
         (!snapshot.disk || CheckUsage(*snapshot.disk, any_time, damage));
}

}  // namespace

Snapshot NewestSamples(std::span<const CpuSample> cpu, std::span<const UsageSample> memory,
                       std::span<const UsageSample> disk) {
  Snapshot snapshot;
  snapshot.cpu = Newest(cpu);
  snapshot.memory = Newest(memory);
  snapshot.disk = Newest(disk);
  for (const auto* time : {snapshot.cpu ? &snapshot.cpu->time : nullptr,
                           snapshot.memory ? &snapshot.memory->time : nullptr,
                           snapshot.disk ? &snapshot.disk->time : nullptr}) {
    // Starts from 0, so a negative time cannot pull it below that.
    if (time != nullptr) snapshot.time = std::max(snapshot.time, *time);
  }
  return snapshot;
}

std::optional<Snapshot> DecodeSnapshot(std::string_view payload) {
  const DecodedAnswer decoded = DecodeAnswer(payload);
  if (!decoded.complete) return std::nullopt;
  const SampleLists samples = SamplesOf(decoded.response);
  const Snapshot snapshot = NewestSamples(samples.cpu, samples.memory, samples.disk);
  if (!snapshot.cpu && !snapshot.memory && !snapshot.disk) return std::nullopt;
  if (!PassesChecks(snapshot)) return std::nullopt;
  return snapshot;
}

}  // namespace monitor_protocol
