// A window query's results as the three formats write them, byte for byte:
// inputs in, exact text, JSON and CSV out.
#include "output/query_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <sstream>
#include <string>
#include <vector>

namespace ovra::monitor {
namespace {

constexpr double kGiB = 1024.0 * 1024 * 1024;
// The expected outputs below spell this second out, so changing it means changing them as well.
constexpr int64_t kT = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

// A device name and an error as a hostile device could send them: an
// escape sequence, a comma, quotes and a byte that is not UTF-8.
const std::string kHostileName = "ev\x1b[2Jil,\"x\"\xff";
// The terminal sequence that sets a window title, ended by a bell character.
const std::string kHostileError = "ERR_\x1b]0;title\x07";

// One set of windows and what each of the three writers must make of it, to the byte.
struct OutputCase {
  std::string name;
  std::vector<DeviceWindow> windows;
  std::string text;
  std::string json;
  std::string csv;
};

std::vector<OutputCase> Cases() {
  DeviceWindow full;
  full.device = "127.0.0.2:50504";
  full.from = kT - 10;
  full.to = kT;
  // Time, percentage used and number of CPUs. The second sample lies one second past `to` and is
  // still expected in the output: the writers print the samples they are given and do not filter
  // by the window.
  full.cpu = {{kT, 12.5, 8}, {kT + 1, 50, 8}};
  // Memory has a sample in the first second alone and disk in the second alone, so the text table
  // must join the kinds by time and put "-" in the gaps. 2 GiB is 2147483648 bytes, which JSON
  // writes with ".0" and CSV without.
  full.memory = {{kT, 2 * kGiB, 8 * kGiB}};
  // The two sides of the unit step: 512 stays "512 B", while 1024 becomes "1.0 KiB".
  full.disk = {{kT + 1, 512, 1024}};

  DeviceWindow same_second;  // a device may stamp two samples alike
  same_second.device = "d1";
  same_second.from = kT;
  same_second.to = kT;
  // Both samples must come out as rows of their own, in this order; a table keyed by time alone
  // would lose one.
  same_second.cpu = {{kT, 10, 2}, {kT, 20, 2}};
  // No samples and no error: a notice in the text, empty arrays and a null error in JSON, and no
  // rows in CSV.
  DeviceWindow empty;
  empty.device = "d2";
  empty.from = kT;
  empty.to = kT;

  DeviceWindow hostile;
  hostile.device = kHostileName;
  hostile.from = kT;
  hostile.to = kT;
  // A sample together with an error: the text prints the table first and the error below it, so
  // what did arrive is not lost.
  hostile.cpu = {{kT, 1, 1}};
  hostile.outcome = QueryOutcome::kMalformed;
  hostile.error = kHostileError;
  // An error without samples: the error line stands in place of the "no samples" notice, and CSV
  // has no row for the device.
  DeviceWindow unreachable;
  unreachable.device = "10.0.0.9:1";
  unreachable.from = kT;
  unreachable.to = kT;
  unreachable.outcome = QueryOutcome::kUnreachable;
  unreachable.error = "not reachable (ERR_NET_TIMEOUT)";

  // Shared by the windows that begin and end at kT; the device's name and two spaces go in front.
  const std::string heading_t = "2023-11-14 22:13:20 .. 2023-11-14 22:13:20\n";
  return {
      {"every kind, a kind missing from a second",
       {full},
       "127.0.0.2:50504  2023-11-14 22:13:10 .. 2023-11-14 22:13:20\n"
       "time                         cpu             memory             disk\n"
       "2023-11-14 22:13:20  12.5 % of 8  2.0 GiB / 8.0 GiB                -\n"
       "2023-11-14 22:13:21  50.0 % of 8                  -  512 B / 1.0 KiB\n",
       R"({"devices":[{"device":"127.0.0.2:50504","from":1699999990,"to":1700000000,)"
       R"("cpu":[{"time":1700000000,"used_percent":12.5,"cpu_count":8},)"
       R"({"time":1700000001,"used_percent":50.0,"cpu_count":8}],)"
       R"("memory":[{"time":1700000000,"used_bytes":2147483648.0,"total_bytes":8589934592.0}],)"
       R"("disk":[{"time":1700000001,"used_bytes":512.0,"total_bytes":1024.0}],"error":null}]})"
       "\n",
       "device,kind,time,value,total\n"
       "127.0.0.2:50504,cpu,1700000000,12.5,8\n"
       "127.0.0.2:50504,cpu,1700000001,50,8\n"
       "127.0.0.2:50504,memory,1700000000,2147483648,8589934592\n"
       "127.0.0.2:50504,disk,1700000001,512,1024\n"},
      {"two samples in one second, then a device without samples",
       {same_second, empty},
       "d1  " + heading_t +
           "time                         cpu  memory  disk\n"
           "2023-11-14 22:13:20  10.0 % of 2       -     -\n"
           "2023-11-14 22:13:20  20.0 % of 2       -     -\n"
           "\n"
           "d2  " + heading_t +
           "no samples in this window\n",
       R"({"devices":[{"device":"d1","from":1700000000,"to":1700000000,)"
       R"("cpu":[{"time":1700000000,"used_percent":10.0,"cpu_count":2},)"
       R"({"time":1700000000,"used_percent":20.0,"cpu_count":2}],"memory":[],"disk":[],"error":null},)"
       R"({"device":"d2","from":1700000000,"to":1700000000,"cpu":[],"memory":[],"disk":[],"error":null}]})"
       "\n",
       "device,kind,time,value,total\n"
       "d1,cpu,1700000000,10,2\n"
       "d1,cpu,1700000000,20,2\n"},
      {"a hostile name and error, and a device that did not answer",
       {hostile, unreachable},
       "ev\\x1b[2Jil,\"x\"\xef\xbf\xbd  " + heading_t +
           "time                        cpu  memory  disk\n"
           "2023-11-14 22:13:20  1.0 % of 1       -     -\n"
           "error: ERR_\\x1b]0;title\\x07\n"
           "\n"
           "10.0.0.9:1  " + heading_t +
           "error: not reachable (ERR_NET_TIMEOUT)\n",
       R"({"devices":[{"device":"ev\u001b[2Jil,\"x\")" "\xef\xbf\xbd" R"(","from":1700000000,)"
       R"("to":1700000000,"cpu":[{"time":1700000000,"used_percent":1.0,"cpu_count":1}],)"
       R"("memory":[],"disk":[],"error":"ERR_\u001b]0;title\u0007"},)"
       R"({"device":"10.0.0.9:1","from":1700000000,"to":1700000000,"cpu":[],"memory":[],)"
       R"json("disk":[],"error":"not reachable (ERR_NET_TIMEOUT)"}]})json"
       "\n",
       "device,kind,time,value,total\n"
       "\"ev\x1b[2Jil,\"\"x\"\"\xef\xbf\xbd\",cpu,1700000000,1,1\n"},
  };
}

class QueryOutputTest : public ::testing::Test {
 protected:
  // Local time is UTC here, so that the times read the same everywhere.
  static void SetUpTestSuite() {
    // Set before tzset(), which reads the variable. The change holds for the whole process, not
    // just this suite.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(QueryOutputTest, EachFormatWritesExactlyThis) {
  for (const OutputCase& c : Cases()) {
    // Adds the case's name to a failure, as all cases share the same expectations.
    SCOPED_TRACE(c.name);
    // A stream for each format, so a mistake in one does not spill into the comparison of another.
    std::ostringstream text, json, csv;
    WriteQueryText(c.windows, text);
    WriteQueryJson(c.windows, json);
    WriteQueryCsv(c.windows, csv);
    EXPECT_EQ(text.str(), c.text);
    EXPECT_EQ(json.str(), c.json);
    EXPECT_EQ(csv.str(), c.csv);
  }
}

}  // namespace
}  // namespace ovra::monitor
