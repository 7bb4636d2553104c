// ovra-monitor query and the command line, as a process: several stand-in
// devices at once, scripted devices that refuse or garble, bad command lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "scripted_device.h"
#include "tool_process.h"

namespace ovra::monitor {
namespace {

using testing::ChildProcess;
using testing::Count;
using testing::DeviceProcess;
using testing::RunTool;

// Runs the ovra-monitor program with whole command lines and judges it by its exit status and
// captured output. The fixture's tests share two device processes on separate loopback addresses,
// started before the first of them and ended after the last, so those tests must leave the devices
// usable for each other. The scripted test instead serves fixed replies from inside the test
// process, which lets it choose a refusal or the exact bytes of a broken answer. The command line
// tests need no device. Between them the tests pin the exit statuses: 0 for success, 1 with an
// unreachable device, 2 for a refusal, 3 for a malformed answer and 64 for a bad command line.
class QueryProcess : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the fixture's first test, not before each one, so both
  // devices are started a single time.
  static void SetUpTestSuite() {
    first_ = new DeviceProcess("127.0.0.2");
    second_ = new DeviceProcess("127.0.0.3");
  }
  static void TearDownTestSuite() {
    delete first_;
    delete second_;
  }
  // An address where nothing listens.
  static std::string Nobody() {
    // The port is picked afresh on each call and no server is started on it, so a test that needs
    // the address twice must keep the returned string.
    return "127.0.0.4:" + std::to_string(ovra_testing::FreePortPair());
  }

  // Valid only between SetUpTestSuite and TearDownTestSuite; static because GoogleTest builds a
  // new fixture object for each test.
  static DeviceProcess* first_;
  static DeviceProcess* second_;
};

DeviceProcess* QueryProcess::first_ = nullptr;
DeviceProcess* QueryProcess::second_ = nullptr;

TEST_F(QueryProcess, JsonHasEveryDeviceInOrderAndStaysCleanOfLogLines) {
  const std::string nobody = Nobody();
  // The unreachable address stands between the two live ones, so an answer sorted by success or by
  // arrival would show. The window's ends are given in two notations: 22:23:20Z on that day is
  // 1700000600, ten minutes after the start.
  const auto run = RunTool({"query", "--device", first_->address(), "--device", nobody,
                            "--device", second_->address(), "--from", "1700000000", "--to",
                            "2023-11-14T22:23:20Z", "--format", "json", "--timeout", "2000"},
                           ChildProcess::Output::kCaptureStdout);
  // One unreachable device makes the status 1 even though the other two answered, and the document
  // must still be complete.
  EXPECT_EQ(run.status, 1);
  const auto document = nlohmann::json::parse(run.output);  // throws on anything but JSON
  const auto& devices = document.at("devices");
  // Stops the test here on a wrong count, since the lines below index three elements.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0]["device"], first_->address());
  EXPECT_EQ(devices[1]["device"], nobody);
  EXPECT_EQ(devices[2]["device"], second_->address());
  // The window is repeated for each device, including the one that gave no answer, and both
  // notations come out as epoch seconds.
  for (const auto& device : devices) {
    EXPECT_EQ(device["from"], 1'700'000'000);
    EXPECT_EQ(device["to"], 1'700'000'600);
  }
  EXPECT_TRUE(devices[0]["error"].is_null());
  EXPECT_TRUE(devices[0]["cpu"].empty()) << "the device has no samples of 2023";
  // rfind with position 0 can match only at the start, so this is a prefix test; the reason within
  // the parentheses is left open.
  EXPECT_EQ(devices[1]["error"].get<std::string>().rfind("not reachable (", 0), 0u);
}

TEST_F(QueryProcess, TextAndCsvOfTheRecentPast) {
  const auto text = RunTool({"query", "--device", first_->address(), "--device",
                             second_->address(), "--last", "10m"});
  EXPECT_EQ(text.status, 0) << text.output;
  EXPECT_EQ(Count(text.output, first_->address() + "  "), 1u) << text.output;
  EXPECT_EQ(Count(text.output, second_->address() + "  "), 1u);
  EXPECT_EQ(Count(text.output, "time  "), 2u) << "one table per device";
  EXPECT_NE(text.output.find(" % of "), std::string::npos);
  EXPECT_NE(text.output.find("iB / "), std::string::npos);

  const auto csv = RunTool({"query", "--device", first_->address(), "--last", "10m",
                            "--format", "csv"},
                           ChildProcess::Output::kCaptureStdout);
  EXPECT_EQ(csv.status, 0);
  std::istringstream lines(csv.output);
  std::string line;
  // Takes the header off first, so the loop below counts and checks data rows only.
  std::getline(lines, line);
  EXPECT_EQ(line, "device,kind,time,value,total");
  size_t rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    EXPECT_EQ(line.rfind(first_->address() + ",", 0), 0u) << line;
    // Four commas make the five columns of the header; a row that dropped an empty field together
    // with its comma would fail.
    EXPECT_EQ(Count(line, ","), 4u) << line;
  }
  EXPECT_GE(rows, 3u);
}

TEST(QueryScripted, RefusedAndGarbledAnswersAreNamedAndNothingIsMadeUp) {
  monitor_virt::MonitorResponse refused;
  refused.set_error_code(enums::errors::ERR_PARAMETER);
  const std::string whole = testing::Samples(2).SerializeAsString();
  // In the protobuf encoding each repeated element is preceded by a tag and a length, one byte
  // each for an element this small; hence the 2 on top of the element's own size.
  const size_t one_cpu = testing::Samples(2).cpuusage(0).ByteSizeLong() + 2;
  // Cuts inside the second CPU element: its tag, its length and three bytes of its body remain, so
  // exactly one element is whole.
  const std::string cut = whole.substr(0, one_cpu + 5);
  testing::ScriptedDevice refusing("127.0.0.5", testing::Answer(refused));
  // Status 0 makes the call itself succeed, so only the decoding of the payload can report the
  // failure.
  testing::ScriptedDevice garbled("127.0.0.6", ovra_device::ServiceReply{.status = 0, .payload = cut});

  // The scripted samples are of 2023.
  const auto refusal = RunTool({"query", "--device", refusing.address().Label(), "--from",
                                "1700000000", "--to", "1700000060"});
  EXPECT_EQ(refusal.status, 2) << refusal.output;
  EXPECT_NE(refusal.output.find("error: ERR_PARAMETER"), std::string::npos) << refusal.output;

  const auto both = RunTool({"query", "--device", garbled.address().Label(), "--device",
                             refusing.address().Label(), "--format", "csv", "--from",
                             "1700000000", "--to", "1700000060"});
  // The garbled device alone accounts for 3 and the refusing one for 2; the larger status is
  // reported, not the last device's or a sum.
  EXPECT_EQ(both.status, 3) << "the worst wins";
  // The message counts up to the end of the last whole element, so the five bytes of the broken
  // one appear only in the total.
  const std::string kept = "malformed answer (" + std::to_string(one_cpu) + " of " +
                           std::to_string(cut.size()) + " bytes kept)";
  EXPECT_NE(both.output.find(garbled.address().Label() + ": " + kept), std::string::npos)
      << both.output;
  EXPECT_NE(both.output.find(refusing.address().Label() + ": ERR_PARAMETER"), std::string::npos);
  // The header has no ",cpu," in it, so the single match is a data row: the first sample is kept
  // and nothing is printed for the fragment.
  EXPECT_EQ(Count(both.output, ",cpu,"), 1u) << "only the whole first element: " << both.output;
}

TEST(CommandLine, BadCommandLinesExit64WithOneLineNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char* names;
    const char* says = "";  // what the line says besides, if it matters
    std::vector<std::string> environment = {};
  };
  // Several rows sit just past a limit: 3600001 is one above the longest time-out, 6000-6256 is
  // 257 ports where 256 are allowed, and 9223372036854775808 is one more than a signed 64-bit
  // number holds. Where two options conflict, the row fixes which one is blamed, such as --last
  // when it is combined with --to.
  const Case cases[] = {
      {{}, "subcommand"},
      {{"frobnicate"}, "frobnicate"},
      {{"query", "--last", "5x"}, "--last"},
      {{"query", "--last", "0s"}, "--last"},
      {{"query", "--device", "device_1"}, "--device"},
      {{"query", "--device", "::1"}, "IPv6"},
      {{"query", "--device", "127.0.0.1:70000"}, "--device"},
      {{"query", "--device"}, "--device"},
      {{"query", "--from", "yesterday"}, "--from"},
      {{"query", "--last", "10m", "--to", "1700000000"}, "--last"},
      {{"query", "--from", "1700000100", "--to", "1700000000"}, "--from"},
      {{"query", "--format", "xml"}, "--format"},
      {{"query", "--timeout", "0"}, "--timeout"},
      {{"query", "--colour"}, "--colour"},
      {{"watch", "--device", "127.0.0.1", "--device", "127.0.0.2"}, "--device"},
      {{"watch", "--format", "csv"}, "--format"},
      {{"plot", "--last", "10m"}, "--out"},
      {{"scan", "--seconds", "0"}, "--seconds"},
      // Windows: at most ten years, never before the epoch.
      {{"query", "--from", "0", "--to", "9223372036854775807"}, "--from"},
      {{"plot", "--from", "0", "--to", "9223372036854775807", "--out", "-"}, "--from"},
      {{"query", "--last", "3661d"}, "--last"},
      {{"query", "--to", "10"}, "--to"},
      {{"query", "--from", "1969-12-31T23:59:59Z", "--to", "1970-01-01T00:00:10Z"}, "--from"},
      {{"query", "--from", "9223372036854775808"}, "--from"},
      {{"query", "--devices-file", "/dev/null"}, "--devices-file"},
      {{"query", "--devices-file", "/nonexistent/devices"}, "--devices-file"},
      {{"-v", "frobnicate"}, "frobnicate"},
      // Each says what is wrong in words.
      {{"query", "--last", "4000d"}, "--last", "longer than ten years"},
      {{"query", "--last", "99999999999999999999d"}, "--last", "longer than ten years"},
      {{"query", "--timeout", "abc"}, "--timeout", "'abc' is not a number"},
      {{"query", "--timeout", "3600001"}, "--timeout", "not from 1 to 3600000"},
      {{"top", "--reconnect", "1e3"}, "--reconnect", "'1e3' is not a number"},
      // One --stale-after, one message, whichever command takes it.
      {{"top", "--stale-after", "soon"}, "--stale-after", "'soon' is not a duration"},
      {{"export", "--stale-after", "soon"}, "--stale-after", "'soon' is not a duration"},
      {{"top", "--stale-after", "4000d"}, "--stale-after", "longer than ten years"},
      {{"export", "--stale-after", "4000d"}, "--stale-after", "longer than ten years"},
      {{"plot", "--out", ""}, "--out", "names no file"},
      {{"watch", "--samples", "0"}, "--samples", "less than 1"},
      {{"watch", "--samples", "-1"}, "--samples", "less than 1"},
      {{"query"}, "LIBWYX_PORT", "'50x' is not a port", {"LIBWYX_PORT=50x"}},
      {{"query"}, "LIBWYX_PORT", "'65535' is not a port", {"LIBWYX_PORT=65535"}},
      {{"scan"}, "LIBWYX_SCAN_PORTS", "not a list of ports", {"LIBWYX_SCAN_PORTS=6000,,6001"}},
      {{"scan"}, "LIBWYX_SCAN_PORTS", "at most 256", {"LIBWYX_SCAN_PORTS=6000-6256"}},
      {{"export"}, "LIBWYX_SCAN_PORTS", "not a list of ports", {"LIBWYX_SCAN_PORTS=7010-7000"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    // All rows share the expectations below, so the trace is what tells which command line failed.
    SCOPED_TRACE(line);
    const auto run = RunTool(c.args, ChildProcess::Output::kCapture, c.environment);
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_EQ(run.output.rfind("ovra-monitor: ", 0), 0u) << run.output;
    // Together with the prefix check this holds the output to a single message, with no usage text
    // or second error after it.
    EXPECT_EQ(Count(run.output, "\n"), 1u) << run.output;
    EXPECT_NE(run.output.find(c.names), std::string::npos) << run.output;
  }
}

TEST(CommandLine, HelpOnEveryCommandAndVersion) {
  for (const char* command : {"query", "watch", "plot", "scan"}) {
    // Only standard output is captured, so help printed on standard error would fail the search
    // below.
    const auto run = RunTool({command, "--help"}, ChildProcess::Output::kCaptureStdout);
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_NE(run.output.find(std::string("ovra-monitor ") + command), std::string::npos)
        << command << run.output;
  }
  const auto help = RunTool({"--help"}, ChildProcess::Output::kCaptureStdout);
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"query", "watch", "plot", "scan"}) {
    EXPECT_NE(help.output.find(command), std::string::npos) << command;
  }
  const auto version = RunTool({"--version"}, ChildProcess::Output::kCaptureStdout);
  EXPECT_EQ(version.status, 0);
  // Checks the name and the space after it but not the number, so a new version needs no change
  // here.
  EXPECT_EQ(version.output.rfind("ovra-monitor ", 0), 0u) << version.output;
}

}  // namespace
}  // namespace ovra::monitor
