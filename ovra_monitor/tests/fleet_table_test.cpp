// How top orders its rows, fits a fleet on a small terminal, and says what
// each device is doing.
#include "top/fleet_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "base/untrusted_text.h"
#include "shown_width.h"
#include "top/fleet_row.h"

namespace ovra::monitor {
namespace {

// The rows and the tables get this same fixed time, so an age is an exact number of seconds and no
// result depends on the machine's clock.
constexpr int64_t kNow = 1'700'000'000;
constexpr double kGiB = 1024.0 * 1024 * 1024;

// A row with a single sample, `age` seconds old: CPU of 4 cores, memory as a share of 16 GiB, and
// no disk, so that column always has a missing value to show.
FleetRow Row(std::string device, double cpu, double memory_share, int64_t age = 1) {
  FleetRow row;
  row.device = std::move(device);
  Snapshot snapshot{.time = kNow - age,
                    .cpu = CpuSample{kNow - age, cpu, 4},
                    .memory = UsageSample{kNow - age, memory_share * 16 * kGiB, 16 * kGiB},
                    .disk = std::nullopt};
  row.recent.push_back(snapshot);
  // Comes after the sample is in place, since state and reason are worked out from `recent`; a row
  // with none would be stale with "no sample yet".
  SetFreshness(row, kNow);
  return row;
}

std::vector<std::string> Devices(const std::vector<FleetRow>& rows) {
  std::vector<std::string> devices;
  for (const FleetRow& row : rows) devices.push_back(row.device);
  return devices;
}

TEST(FleetTable, SortsHighestFirstWithRowsWithoutTheValueLast) {
  FleetRow down;
  down.device = "0.0.0.9";
  down.reason = "not reachable (ERR_NET_TIMEOUT)";
  std::vector<FleetRow> rows = {Row("10.0.0.1", 5, 0.9), down, Row("10.0.0.2", 50, 0.1),
                                Row("10.0.0.3", std::numeric_limits<double>::quiet_NaN(), 0.5),
                                Row("10.0.0.4", 50, 0.2)};
  // Equal and missing values fall back to the device's name: the two at 50 % CPU come as .2 then
  // .4. No row has a disk value, so the disk order is that of the names alone.
  struct Case {
    SortKey key;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {SortKey::kCpu, {"10.0.0.2", "10.0.0.4", "10.0.0.1", "0.0.0.9", "10.0.0.3"}},
      {SortKey::kMemory, {"10.0.0.1", "10.0.0.3", "10.0.0.4", "10.0.0.2", "0.0.0.9"}},
      {SortKey::kDisk, {"0.0.0.9", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}},
      {SortKey::kDevice, {"0.0.0.9", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SortKeyName(c.key));
    SortRows(rows, c.key);
    EXPECT_EQ(Devices(rows), c.order);
    EXPECT_EQ(ParseSortKey(SortKeyName(c.key)), c.key);
  }
  EXPECT_EQ(ParseSortKey("load"), std::nullopt);
}

TEST(FleetTable, RowsSayStateValuesAndAge) {
  FleetRow down;
  down.device = "10.0.0.9";
  down.reason = "not reachable (ERR_NET_TIMEOUT)";
  const std::vector<FleetRow> rows = {Row("10.0.0.1", 12.5, 0.25), Row("10.0.0.2", 1, 0.5, 30),
                                      down};
  EXPECT_EQ(rows[1].state, RowState::kStale);
  EXPECT_EQ(rows[1].reason, "no sample for 30 s");
  const auto lines = TableLines(rows, kNow, 0, false);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[1],
              testing::MatchesRegex("10\\.0\\.0\\.1 +up +12\\.5 .* 4\\.0/16\\.0G  25% +- +1s"));
  EXPECT_THAT(lines[2], testing::HasSubstr("stale"));
  EXPECT_THAT(lines[2], testing::EndsWith("30s no sample for 30 s"));
  EXPECT_THAT(lines[3], testing::MatchesRegex(
                            "10\\.0\\.0\\.9 +down +- +- +- +- +not reachable \\(ERR_NET_TIMEOUT\\)"));
}

// Every width a terminal is likely to have: no line is wider, each label
// keeps its port, and the columns give way in the stated order.
TEST(FleetTable, EveryLineFitsItsWidthAndEachDeviceKeepsItsPort) {
  FleetRow gone = Row("10.0.0.7:6001", 3, 0.5, 40);
  // Set after Row(), which has already marked the 40 s old sample stale. The row stays down with a
  // sample still in it, unlike a device that never answered.
  gone.state = RowState::kDown;
  gone.reason = "not reachable (ERR_NET_NOTCONNECTED)";
  const std::vector<FleetRow> rows = {Row("127.0.0.1:50504", 12.5, 0.25),
                                      Row("north-rack-17.devices.example.com:50504", 50, 0.5),
                                      gone};
  struct Case {
    int columns;
    std::vector<const char*> shown;   // in the heading
    std::vector<const char*> hidden;  // not in it
  };
  const Case cases[] = {
      {200, {"LAST MIN", "MEMORY", "DISK", "AGE", "REASON"}, {}},
      {100, {"MEMORY", "DISK", "AGE", "REASON"}, {"LAST MIN"}},
      {80, {"MEMORY", "AGE", "REASON"}, {"LAST MIN", "DISK"}},
      {72, {"CPU%", "AGE", "REASON"}, {"LAST MIN", "DISK", "MEMORY"}},
      {60, {"CPU%", "AGE", "REASON"}, {"LAST MIN", "DISK", "MEMORY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    for (const bool colour : {false, true}) {
      const auto lines = TableLines(rows, kNow, c.columns, colour);
      std::string all;
      for (const std::string& line : lines) {
        // Coloured lines are held to the same width, so it is measured as shown and not in bytes:
        // escape sequences and the three-byte ellipsis would make size() too large.
        EXPECT_LE(ShownWidth(line), static_cast<size_t>(c.columns)) << line;
        all += line + "\n";
      }
      // The character before the colon tells apart the two devices that share port 50504, and the
      // space after it shows that the port's last digit was not cut.
      for (const char* port : {"1:50504 ", "m:50504 ", "7:6001 "}) {
        EXPECT_THAT(all, testing::HasSubstr(port));
      }
      for (const char* name : c.shown) EXPECT_THAT(lines[0], testing::HasSubstr(name));
      for (const char* name : c.hidden) EXPECT_THAT(lines[0], testing::Not(testing::HasSubstr(name)));
      // The down row keeps its last values and their age, faint in colour.
      EXPECT_THAT(lines[3], testing::HasSubstr("3.0"));
      EXPECT_THAT(lines[3], testing::HasSubstr("40s"));
      // Checks both ways: the faint sequence is there with colour and absent without it.
      EXPECT_EQ(lines[3].find("\x1b[2m") != std::string::npos, colour) << lines[3];
    }
  }
  // The long host is cut in its middle; the whole label shows where it fits.
  EXPECT_THAT(TableLines(rows, kNow, 72, false)[2], testing::StartsWith("north-rac"));
  // The ellipsis (U+2026) in UTF-8, standing where the middle of the host was taken out.
  EXPECT_THAT(TableLines(rows, kNow, 72, false)[2], testing::HasSubstr("\xe2\x80\xa6"));
  EXPECT_THAT(TableLines(rows, kNow, 200, false)[2],
              testing::StartsWith("north-rack-17.devices.example.com:50504 "));
}

// The limit is core's (stale_limit_test.cpp); a row is stale past it, with
// how long it has been.
TEST(FleetTable, StalePastTheDevicesLimit) {
  // Four samples `every` seconds, the newest `age` seconds old.
  const auto sampled = [](int64_t every, int64_t age) {
    FleetRow row;
    // Both ends count: every 15 s and 20 s old gives samples 65, 50, 35 and 20 s before kNow.
    for (int64_t t = kNow - age - 3 * every; t <= kNow - age; t += every) {
      row.recent.push_back(
          Snapshot{.time = t, .cpu = CpuSample{t, 1, 1}, .memory = std::nullopt, .disk = std::nullopt});
    }
    return row;
  };
  struct Case {
    const char* name;
    FleetRow row;
    // Without a value the limit follows from the samples. At 15 s apart it is three intervals, 45
    // s, and still up at exactly that age; a value given replaces it, so 5 makes a 20 s old sample
    // stale.
    std::optional<int64_t> stale_after;
    RowState state;
    const char* reason;
  };
  const Case cases[] = {
      {"every 15 s, 20 s ago", sampled(15, 20), std::nullopt, RowState::kUp, ""},
      {"every 15 s, 45 s ago", sampled(15, 45), std::nullopt, RowState::kUp, ""},
      {"every 15 s, 46 s ago", sampled(15, 46), std::nullopt, RowState::kStale,
       "no sample for 46 s"},
      {"every 15 s, 20 s ago, asked 5 s", sampled(15, 20), 5, RowState::kStale,
       "no sample for 20 s"},
      {"no sample", FleetRow(), std::nullopt, RowState::kStale, "no sample yet"},
  };
  // By value, because SetFreshness writes into the row and the cases are const.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    SetFreshness(c.row, kNow, c.stale_after);
    EXPECT_EQ(c.row.state, c.state) << c.row.reason;
    EXPECT_EQ(c.row.reason, c.reason);
  }
}

TEST(FleetTable, FiftyDevicesFitAnEightyByTwentyFourTerminal) {
  std::vector<FleetRow> rows;
  for (int i = 0; i < 50; ++i) {
    rows.push_back(Row("192.168.100." + std::to_string(i) + ":65535", i, 0.5));
  }
  for (const size_t asked : {size_t{0}, size_t{10}, size_t{1000}}) {
    SCOPED_TRACE(asked);
    // Passed by reference: TopScreen writes back the first row it really shows.
    size_t first = asked;
    const std::string screen = TopScreen(rows, kNow, SortKey::kCpu, 80, 24, first);
    // 24 lines leave room for 21 rows, so the last useful start is 50 - 21 = 29. Asking for 1000
    // is brought back to 29, while 0 and 10 stay as they are.
    EXPECT_EQ(first, std::min<size_t>(asked, 29));
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), 24u);
    for (const std::string& line : lines) EXPECT_LE(ShownWidth(line), 80u) << line;
    // At the end of the list the last line counts the rows above; before it, as from row 10 with
    // 19 still below, it says there are more.
    EXPECT_THAT(lines.back(), testing::HasSubstr(asked >= 29 ? "+29 above" : "more"));
  }
}

// A device's name and error are its own bytes: no escape sequence reaches the
// terminal and the JSON stays UTF-8, whatever a cut to the column leaves.
TEST(FleetTable, DevicesTextIsSafeOnTheTerminalAndInJson) {
  DeviceWindow window;
  // A sequence that sets the terminal's title, a byte that is never valid UTF-8, and two
  // three-byte euro signs at the end, where a cut by bytes could split a character.
  window.device = "\x1b]0;x\x07\xff" + std::string(40, 'a') + "\xe2\x82\xac\xe2\x82\xac";
  window.outcome = QueryOutcome::kMalformed;
  window.error = "bad \x1b[2J\xc0";
  const std::vector<FleetRow> rows = {RowOfWindow(window, kNow)};
  for (const int columns : {0, 80, 47}) {
    // Without colour, as the table's own colour sequences contain the escape byte and would fail
    // the check below.
    for (const std::string& line : TableLines(rows, kNow, columns, /*colour=*/false)) {
      EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
      EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
      EXPECT_EQ(ValidUtf8(line), line) << line;
    }
  }
  const std::string json = TableJson(rows, kNow);
  EXPECT_EQ(ValidUtf8(json), json);
  // The escape byte becomes the visible text \x1b, whose backslash JSON then doubles, and the
  // stray 0xC0 becomes U+FFFD, the replacement character.
  EXPECT_THAT(json, testing::HasSubstr("bad \\\\x1b[2J\xef\xbf\xbd"));
}

}  // namespace
}  // namespace ovra::monitor
