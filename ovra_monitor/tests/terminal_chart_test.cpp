// The watch chart fed by live samples and by history that arrives later and
// out of order: each second charted once, in its place, the newest shown.
#include "watch/terminal_chart.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "follow/sample_feed.h"
#include "shown_width.h"

namespace ovra::monitor {
namespace {

// The one time goes into both the snapshot and its cpu sample, so the two agree, and the fixed 2
// is the CPU count that the "of 2 CPUs" checks look for.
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
  // Each entry is time, percent, CPUs. The seconds are out of order, and 100 comes again at 0 %
  // although it is already charted live at 50 %.
  window.cpu = {{99, 100, 2}, {98, 0, 2}, {100, 0, 2}};
  window.memory = {{99, 1, 4}};
  const std::vector<Snapshot> history = SnapshotsOf(window);
  // Four samples fall on three distinct seconds, because the memory sample at 99 joins the cpu
  // sample at 99. This is an ASSERT since the lines below index the vector.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].time, 98);
  EXPECT_EQ(history[1].time, 99);
  ASSERT_TRUE(history[1].memory.has_value());
  EXPECT_EQ(history[1].memory->used_bytes, 1);
  EXPECT_FALSE(history[0].memory.has_value());

  for (const Snapshot& snapshot : history) chart.Fill(snapshot);
  // A snapshot exactly kSpanSeconds before the newest is already too old. It is given 100 % so
  // that, if it were kept, a full bar would show in front of the others.
  chart.Fill(CpuAt(100 - TerminalChart::kSpanSeconds, 100));  // outside the minute
  // Only the one Add is counted; the snapshots given to Fill leave the count alone.
  EXPECT_EQ(chart.samples_seen(), 1u);

  const std::string screen = chart.Render(100, Link::kConnected, "", 0, 120);
  // 98 at 0 %, 99 at 100 %, 100 still the live 50 % (not the history's 0 %).
  EXPECT_NE(screen.find("▁█▅  [0 % .. 100 %]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("]      50.0 % of 2 CPUs"), std::string::npos) << "values in a column";
  // The first full bar here would be the second that lies outside the minute.
  EXPECT_EQ(screen.find("█▁█▅"), std::string::npos) << screen;
}

TEST(TerminalChart, SparklinesScaleToTheMinuteOrToTheTotal) {
  constexpr double kMiB = 1024.0 * 1024;
  struct Case {
    AxisScale scale;
    const char* memory_row;
  };
  // Memory goes 500, 530, 560 MiB. On the data's own scale 530 is (530 - 500) / 60 = half way,
  // hence the middle bar. Against 23.5 GiB, which is 24064 MiB, even 560 is about 2 %, so all
  // three bars are the lowest.
  const Case cases[] = {
      {AxisScale::kData, "▁▅█  [500 MiB .. 560 MiB]  560.0 MiB used, of 23.5 GiB"},
      {AxisScale::kTotal, "▁▁▁  [0.0 GiB .. 23.5 GiB]  560.0 MiB used, of 23.5 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memory_row);
    TerminalChart chart("dev", c.scale);
    for (int i = 0; i < 3; ++i) {
      Snapshot snapshot;
      snapshot.time = 98 + i;
      snapshot.memory = UsageSample{snapshot.time, (500 + 30 * i) * kMiB, 23.5 * 1024 * kMiB};
      chart.Add(snapshot);
    }
    const std::string screen = chart.Render(100, Link::kConnected, "", 0, 120);
    EXPECT_NE(screen.find(c.memory_row), std::string::npos) << screen;
  }
}

TEST(TerminalChart, SaysWhyItCannotConnectAndHowOldTheLastValuesAre) {
  TerminalChart chart("dev");
  EXPECT_NE(chart.Render(100, Link::kConnecting, "not reachable (ERR_NET_NOTCONNECTED)", 0, 120)
                .find("dev  connecting: not reachable (ERR_NET_NOTCONNECTED)  samples 0"),
            std::string::npos);
  // Sampled at 90 and drawn at 100, the value is 10 s old.
  chart.Add(CpuAt(90, 25));
  const std::string screen = chart.Render(100, Link::kReconnecting, "", 0, 120);
  EXPECT_NE(screen.find("25.0 % of 2 CPUs (10 s ago)"), std::string::npos) << screen;
  // Same chart and same clock: only the link state differs, and while connected no age is printed.
  EXPECT_EQ(chart.Render(100, Link::kConnected, "", 0, 120).find("s ago"), std::string::npos);
}

TEST(TerminalChart, EveryLineFitsItsWidthAndTheSparklinesGiveWayFirst) {
  constexpr double kGiB = 1024.0 * 1024 * 1024;
  TerminalChart chart("north-rack-17.devices.example.com:50504");
  // 51 consecutive seconds, enough for the 50 bars that the widest case asks for.
  for (int64_t t = 40; t <= 90; ++t) {
    chart.Add(Snapshot{.time = t,
                       .cpu = CpuSample{t, static_cast<double>(t), 8},
                       .memory = UsageSample{t, (1 + t / 100.0) * kGiB, 23.5 * kGiB},
                       .disk = UsageSample{t, 400 * kGiB, 900 * kGiB}});
  }
  struct Case {
    int columns;
    bool ranges;     // the sparklines' ranges shown
    size_t min_bars;  // at least this many bars in the cpu row
  };
  // Between 100 and 80 columns the ranges disappear while ten bars must still remain; at 60
  // columns a single bar is enough.
  const Case cases[] = {{200, true, 50}, {100, true, 10}, {80, false, 10}, {72, false, 10},
                        {60, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string screen = chart.Render(100, Link::kReconnecting,
                                            "no answer within the time-out (ERR_NET_TIMEOUT)", 3,
                                            c.columns);
    std::istringstream lines(screen);
    // ShownWidth is compared and not the string's size, because a bar takes three bytes in UTF-8
    // but one column.
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(ShownWidth(line), static_cast<size_t>(c.columns)) << line;
    }
    // An equality, so it checks both directions: the ranges must be there at 100 columns and must
    // be gone at 80.
    EXPECT_EQ(screen.find(" .. ") != std::string::npos, c.ranges) << screen;
    EXPECT_NE(screen.find(":50504: the last minute"), std::string::npos) << "port kept";
    size_t bars = 0;
    const size_t cpu = screen.find("cpu ");
    // Cut from the cpu label to the memory label, so that bars of the other rows are not counted.
    const std::string cpu_row = screen.substr(cpu, screen.find("memory ") - cpu);
    // The block characters are encoded as e2 96 xx, so counting e2 counts each bar once. Both
    // sides are plain char, so the comparison holds whether char is signed or not.
    for (const char ch : cpu_row) bars += ch == '\xe2' ? 1 : 0;  // each bar's first byte
    EXPECT_GE(bars, c.min_bars) << cpu_row;
  }
}

// A device's time may be anything: at either end of int64_t the minute's
// start saturates, the newest snapshot stays and the chart still renders.
TEST(TerminalChart, TimesAtTheEndsOfTheRange) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  TerminalChart chart("dev");
  // The order jumps across the whole range in both directions. A plain subtraction such as kMax -
  // kMin does not fit int64_t and would be undefined behaviour.
  for (const int64_t time : {int64_t{1'700'000'000}, kMin, kMin + 30, kMax, kMax - 1, int64_t{0}}) {
    chart.Add(CpuAt(time, 25));
    for (const int64_t now : {kMin, int64_t{0}, kMax}) {
      // Each snapshot carries the same 25 %, so this holds whichever of them the chart keeps as
      // the newest.
      EXPECT_NE(chart.Render(now, Link::kConnected, "", 0, 100).find("25.0 % of 2"),
                std::string::npos)
          << time << " at " << now;
    }
  }
  // Snapshots older than the newest one count as well: kMin is added after 1'700'000'000.
  EXPECT_EQ(chart.samples_seen(), 6u);
}

}  // namespace
}  // namespace ovra::monitor
