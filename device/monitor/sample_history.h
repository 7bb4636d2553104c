// The sampling rounds of the recent past, in time order, bounded by age.

#ifndef OVRA_DEVICE_MONITOR_SAMPLE_HISTORY_H_
#define OVRA_DEVICE_MONITOR_SAMPLE_HISTORY_H_

#include <chrono>
#include <cstdint>
#include <deque>

#include "monitor/sampling_round.h"

namespace ovra_device {

// Not thread-safe: the owner guards it.
class SampleHistory {
 public:
  using Rounds = std::deque<SamplingRound>;

  // A run of consecutive rounds, oldest first.
  struct Range {
    Rounds::const_iterator first;
    Rounds::const_iterator last;  // one past the newest

    Rounds::const_iterator begin() const { return first; }
    Rounds::const_iterator end() const { return last; }
    size_t size() const { return static_cast<size_t>(last - first); }
  };

  // Keeps rounds whose timestamp is at most `keep` older than the newest
  // round's (a negative `keep` counts as zero).
  explicit SampleHistory(std::chrono::seconds keep);

  // Adds a round as the newest and forgets the rounds that are now too old.
  // A round stamped before the newest kept one means that the real-time
  // clock was set back: the rounds stamped after it are dropped (and the drop
  // logged), so the history stays in time order and its age bound holds.
  void Add(SamplingRound round);

  // The rounds with start <= timestamp <= end, oldest first; empty when
  // start > end.
  Range Window(uint64_t start, uint64_t end) const;

  // The newest round, or null while there is none.
  const SamplingRound* Newest() const;

 private:
  const uint64_t keep_seconds_;
  Rounds rounds_;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_MONITOR_SAMPLE_HISTORY_H_
