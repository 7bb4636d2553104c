// The watch chart fed by live samples and by history that arrives later and
// out of order: each second charted once, in its place, the newest shown.
#include "watch/terminal_chart.h"

#include <gtest/gtest.h>

#include <limits>

#include "watch/sample_feed.h"

namespace ovra::monitor {
namespace {

Snapshot CpuAt(int64_t time, double percent) {
  Snapshot snapshot;
  snapshot.time = time;
  snapshot.cpu = CpuSample{time, percent, 2};
  return snapshot;
}

TEST(TerminalChart, HistoryFillsInByTimeWithoutReplacingWhatIsCharted) {
  TerminalChart chart("dev");
  chart.Add(CpuAt(100, 50));

  // An answer lists each kind on its own; a second's kinds make one snapshot.
  DeviceWindow window;
  window.cpu = {{99, 100, 2}, {98, 0, 2}, {100, 0, 2}};
  window.memory = {{99, 1, 4}};
  const std::vector<Snapshot> history = SnapshotsOf(window);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].time, 98);
  EXPECT_EQ(history[1].time, 99);
  ASSERT_TRUE(history[1].memory.has_value());
  EXPECT_EQ(history[1].memory->used_bytes, 1);
  EXPECT_FALSE(history[0].memory.has_value());

  for (const Snapshot& snapshot : history) chart.Fill(snapshot);
  chart.Fill(CpuAt(100 - TerminalChart::kSpanSeconds, 100));  // outside the minute
  EXPECT_EQ(chart.samples_seen(), 1u);

  const std::string screen = chart.Render(100, Link::kConnected, 0, 100);
  // 98 at 0 %, 99 at 100 %, 100 still the live 50 % (not the history's 0 %).
  EXPECT_NE(screen.find("▁█▅  50.0 % of 2 CPUs"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("█▁█▅"), std::string::npos) << screen;
}

// A device's time may be anything: at either end of int64_t the minute's
// start saturates, the newest snapshot stays and the chart still renders.
TEST(TerminalChart, TimesAtTheEndsOfTheRange) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  TerminalChart chart("dev");
  for (const int64_t time : {int64_t{1'700'000'000}, kMin, kMin + 30, kMax, kMax - 1, int64_t{0}}) {
    chart.Add(CpuAt(time, 25));
    for (const int64_t now : {kMin, int64_t{0}, kMax}) {
      EXPECT_NE(chart.Render(now, Link::kConnected, 0, 100).find("25.0 % of 2"),
                std::string::npos)
          << time << " at " << now;
    }
  }
  EXPECT_EQ(chart.samples_seen(), 6u);
}

}  // namespace
}  // namespace ovra::monitor
