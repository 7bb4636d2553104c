/*
 * Stores rounds in a deque sorted by timestamp. Add restores that order before it appends, which
 * is what lets Window find both ends by binary search. The ranges Window returns hold iterators
 * into the deque, and the next Add invalidates them.
 */
#include "monitor/sample_history.h"

#include <algorithm>
#include <utility>

#include "logger/vog.h"
#include "monitor/log_tag.h"

namespace ovra_device {
namespace {

bool StampedBefore(const SamplingRound& round, uint64_t timestamp) {
  return round.timestamp < timestamp;
}

bool StampedAfter(uint64_t timestamp, const SamplingRound& round) {
  return timestamp < round.timestamp;
}

}  // namespace

SampleHistory::SampleHistory(std::chrono::seconds keep)
    : keep_seconds_(static_cast<uint64_t>(std::max<std::chrono::seconds::rep>(keep.count(), 0))) {}

void SampleHistory::Add(SamplingRound round) {
  const uint64_t now = round.timestamp;
  // Rounds with an equal stamp stay: adding 20 to 10, 20, 30 drops just 30 and leaves two rounds
  // at 20.
  const auto future = std::upper_bound(rounds_.begin(), rounds_.end(), now, StampedAfter);
  if (future != rounds_.end()) {
    VOG_WARN(kMonitorLogTag, "the clock went back to %llu: dropped %zu samplings stamped after it",
             static_cast<unsigned long long>(now),
             static_cast<size_t>(rounds_.end() - future));
    rounds_.erase(future, rounds_.end());
  }
  rounds_.push_back(std::move(round));

  // Guards the unsigned subtraction, since 100 - 600 would wrap to a huge limit. The new round is
  // never below the limit, so the loop stops at it and needs no empty check.
  const uint64_t oldest_kept = now > keep_seconds_ ? now - keep_seconds_ : 0;
  while (rounds_.front().timestamp < oldest_kept) rounds_.pop_front();
}

SampleHistory::Range SampleHistory::Window(uint64_t start, uint64_t end) const {
  if (start > end) return {rounds_.end(), rounds_.end()};
  const auto first = std::lower_bound(rounds_.begin(), rounds_.end(), start, StampedBefore);
  const auto last = std::upper_bound(first, rounds_.end(), end, StampedAfter);
  return {first, last};
}

const SamplingRound* SampleHistory::Newest() const {
  return rounds_.empty() ? nullptr : &rounds_.back();
}

}  // namespace ovra_device
