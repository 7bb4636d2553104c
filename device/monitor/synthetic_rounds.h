// Made-up sampling rounds of the past, so that long windows can be tried
// without waiting for a device to gather them.

#ifndef OVRA_DEVICE_MONITOR_SYNTHETIC_ROUNDS_H_
#define OVRA_DEVICE_MONITOR_SYNTHETIC_ROUNDS_H_

#include <cstdint>

#include "monitor/sampling_round.h"

namespace ovra_device {

// A round of every kind stamped `timestamp`, with the CPU count and totals
// of `like` (a real round; made-up ones where it lacks a kind): CPU use
// a slow wave with some noise and a spike to 99 % at half past each hour,
// memory a slower wave around 40 % of the total, the disk filling slowly
// from half of its capacity over each day. The same timestamp always gives
// the same round.
SamplingRound SyntheticRound(uint64_t timestamp, const SamplingRound& like);

}  // namespace ovra_device

#endif  // OVRA_DEVICE_MONITOR_SYNTHETIC_ROUNDS_H_
