// The one stale rule of top and the live page: three of the device's own
// intervals, at least 10 s, unless --stale-after says otherwise; the same
// whether the samplings come as a window or as snapshots.
#include "core/stale_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace ovra::monitor {
namespace {

constexpr int64_t kStart = 1'700'000'000;

// Sampled `every` seconds, `count` times, from kStart.
std::vector<int64_t> Every(int64_t every, int count) {
  std::vector<int64_t> times;
  for (int i = 0; i < count; ++i) times.push_back(kStart + i * every);
  return times;
}

TEST(StaleLimit, ThreeOfTheDevicesOwnIntervalsAtLeastTenSeconds) {
  const struct {
    const char* what;
    std::vector<int64_t> times;
    std::optional<int64_t> chosen;
    int64_t limit;
  } cases[] = {
      {"every second: ten seconds at least", Every(1, 5), {}, 10},
      {"every 15 s", Every(15, 4), {}, 45},
      {"every 15 s, one lost", {kStart, kStart + 15, kStart + 45, kStart + 60}, {}, 45},
      {"every 15 s, a burst after a reconnect",
       {kStart, kStart + 15, kStart + 30, kStart + 31, kStart + 32}, {}, 45},
      {"every two hours: an hour at most", Every(7200, 3), {}, 3 * 3600},
      {"the widest times", {0, INT64_MAX}, {}, 3 * 3600},
      {"one sample", Every(15, 1), {}, 10},
      {"no sample", {}, {}, 10},
      {"--stale-after 30s", Every(15, 4), 30, 30},
      {"--stale-after 5s, below the least default", Every(1, 5), 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceWindow window;
    std::vector<Snapshot> snapshots;
    for (const int64_t time : c.times) {
      // Two kinds at one time are one sampling.
      window.cpu.push_back({time, 12.5, 4});
      window.memory.push_back({time, 1e9, 8e9});
      snapshots.push_back(Snapshot{.time = time,
                                   .cpu = CpuSample{time, 12.5, 4},
                                   .memory = std::nullopt,
                                   .disk = std::nullopt});
    }
    EXPECT_EQ(StaleAfterSeconds(window, c.chosen), c.limit);
    EXPECT_EQ(StaleAfterSeconds(snapshots, c.chosen), c.limit);
  }
}

}  // namespace
}  // namespace ovra::monitor
