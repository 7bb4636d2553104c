/*
 * Computes a round from the timestamp alone, with sizes borrowed from a given round, and keeps no
 * state between calls.
 */
#include "monitor/synthetic_rounds.h"

#include <cmath>
#include <numbers>

namespace ovra_device {
namespace {

constexpr double kDefaultMemoryBytes = 16.0 * (1ull << 30);
constexpr double kDefaultDiskBytes = 256.0 * (1ull << 30);

// A wave between -1 and 1 that repeats every `period` seconds.
double Wave(uint64_t timestamp, uint64_t period) {
  return std::sin(2 * std::numbers::pi * static_cast<double>(timestamp % period) /
                  static_cast<double>(period));
}

// Noise from 0 to 1 that depends on the timestamp only.
double Noise(uint64_t timestamp) {
  // The product may wrap, which unsigned arithmetic allows; the remainder keeps the result from 0
  // to 0.999.
  return static_cast<double>((timestamp * 2654435761u) % 1000) / 1000;
}

}  // namespace

SamplingRound SyntheticRound(uint64_t timestamp, const SamplingRound& like) {
  SamplingRound round;
  round.timestamp = timestamp;
  // Off the spike the sum stays between 10 and 70, so it needs no clamp. At 225 the wave peaks at
  // 1 and the noise is 0.225: 35 + 25 + 2.25 = 62.25.
  const double percent =
      timestamp % 3600 == 1800 ? 99 : 35 + 25 * Wave(timestamp, 900) + 10 * Noise(timestamp);
  round.cpu = CpuSample{.percent = percent, .cpu_count = like.cpu ? like.cpu->cpu_count : 4};
  const double memory = like.memory ? like.memory->total_bytes : kDefaultMemoryBytes;
  round.memory = MemorySample{.used_bytes = memory * (0.4 + 0.1 * Wave(timestamp, 7200)),
                              .total_bytes = memory};
  const double disk = like.disk ? like.disk->capacity_bytes : kDefaultDiskBytes;
  // Falls back to 0 at midnight UTC, so disk use drops from nearly 55 % to 50 %.
  const double day_share = static_cast<double>(timestamp % 86400) / 86400;
  round.disk = DiskSample{.used_bytes = disk * (0.5 + 0.05 * day_share), .capacity_bytes = disk};
  return round;
}

}  // namespace ovra_device
