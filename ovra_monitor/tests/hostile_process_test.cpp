// ovra-monitor against devices that lie and outputs that fail, as a process:
// damaged samples are dropped and counted, a device's text never reaches a
// terminal raw nor breaks JSON, and a failed write ends every command with
// 74 while a reader that leaves ends it quietly.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "scripted_device.h"
#include "tool_process.h"

namespace ovra::monitor {
namespace {

using testing::ChildProcess;
using testing::Count;
using testing::DeviceProcess;
using testing::RunTool;
using testing::ScriptedDevice;
using testing::ToolRun;

// `script` run by bash with the tool as $0: for redirections and pipes.
ToolRun RunShell(const std::string& script, std::vector<std::string> environment = {}) {
  // bash and not sh, because the scripts read PIPESTATUS. The argument after the script becomes
  // $0, so a script names the tool as "$0" whatever its path. Standard error is captured as well:
  // it is where messages go when standard output is redirected.
  ChildProcess shell({"/bin/bash", "-c", script, OVRA_MONITOR_PATH}, environment,
                     ChildProcess::Output::kCapture);
  ToolRun run;
  // The output is taken only after the wait, when the shell has ended or the limit has passed.
  run.status = shell.Wait(ChildProcess::Clock::now() + testing::kRunLimit);
  run.output = shell.output();
  return run;
}

// Two good samples of each kind, a second CPU sample in the same second as
// the last, and five that no device could have taken.
monitor_virt::MonitorResponse DamagedAnswer() {
  // Samples(2) fills indexes 0 and 1 of each kind, and what is added below follows from 2 on. That
  // is why the later lines address CPU samples 3 and 4 by number.
  monitor_virt::MonitorResponse response = testing::Samples(2);
  auto* twin = response.add_cpuusage();
  *twin = response.cpuusage(1);
  // The value differs from its twin's, so the text output can show that this sample was kept and
  // not merged with the other.
  twin->set_cpu_used(77);
  response.add_cpuusage()->CopyFrom(response.cpuusage(0));
  response.mutable_cpuusage(3)->set_cpu_used(std::numeric_limits<double>::quiet_NaN());
  response.add_cpuusage()->CopyFrom(response.cpuusage(0));
  // Above the largest signed 64-bit number: converted to one it would turn negative. It is
  // expected among the samples outside the window.
  response.mutable_cpuusage(4)->set_timestamp((uint64_t{1} << 63) + 5);  // the watch crash
  response.add_memoryusage()->CopyFrom(response.memoryusage(0));
  response.mutable_memoryusage(2)->set_used(9e9);  // of 8e9
  response.add_memoryusage()->CopyFrom(response.memoryusage(0));
  // A plausible time, but well past the --to of 1700000060 used below: the second sample outside
  // the window.
  response.mutable_memoryusage(3)->set_timestamp(1'700'009'999);
  response.add_diskusage()->CopyFrom(response.diskusage(0));
  response.mutable_diskusage(2)->set_allocation(-1);
  return response;
}

TEST(HostileDevice, DamagedSamplesAreDroppedCountedAndExit3) {
  ScriptedDevice device("127.0.0.5", testing::Answer(DamagedAnswer()));
  const std::string label = device.address().Label();
  const std::vector<std::string> query = {"query", "--device", label, "--from", "1700000000",
                                          "--to", "1700000060"};
  // The five by cause: the NaN CPU value, the disk allocation of -1, memory of 9e9 used out of
  // 8e9, and the two timestamps, one of CPU and one of memory.
  const std::string why =
      "5 samples dropped: 1 not finite, 1 negative, 1 used above total, 2 outside the window";
  const std::string damage = "ovra-monitor: " + label + ": " + why + "\n";

  auto csv = query;
  csv.insert(csv.end(), {"--format", "csv"});
  const ToolRun rows = RunTool(csv);
  EXPECT_EQ(rows.status, 3);
  // Exactly once: the drops are summed up in one line for the device, not reported sample by
  // sample.
  EXPECT_EQ(Count(rows.output, damage), 1u) << rows.output;
  // The two good CPU samples and the twin remain, while memory and disk are back to their two good
  // ones.
  EXPECT_EQ(Count(rows.output, ",cpu,"), 3u) << rows.output;
  EXPECT_EQ(Count(rows.output, ",memory,"), 2u);
  EXPECT_EQ(Count(rows.output, ",disk,"), 2u);

  // Text shows every sample CSV shows: both CPU samples of one second.
  const ToolRun text = RunTool(query);
  EXPECT_EQ(text.status, 3);
  EXPECT_EQ(Count(text.output, " % of 8"), 3u) << text.output;
  EXPECT_EQ(Count(text.output, "77.0 % of 8"), 1u) << text.output;

  auto json = query;
  json.insert(json.end(), {"--format", "json"});
  // Standard output alone, because the message on standard error would make the text unparsable.
  const ToolRun document = RunTool(json, ChildProcess::Output::kCaptureStdout);
  EXPECT_EQ(document.status, 3);
  const auto answer = nlohmann::json::parse(document.output).at("devices").at(0);
  EXPECT_EQ(answer.at("cpu").size(), 3u);
  // The same sentence without the tool and device prefix. The error stands beside the samples that
  // were kept and does not replace them.
  EXPECT_EQ(answer.at("error"), why);
}

TEST(HostileDevice, ItsNameIsEscapedOnATerminalAndValidInJson) {
  // The name tries to clear the screen, to start a forged second row with a newline, and to break
  // UTF-8 with \xff.
  ScriptedDevice device("127.0.0.1", testing::Answer(testing::Samples(1)),
                        std::chrono::milliseconds(0), 0, "\x1b[2Jevil\n02:00 forged\xff");
  // Points the scan at the port the scripted device was given.
  const std::vector<std::string> environment = {"LIBWYX_SCAN_PORTS=" +
                                                std::to_string(device.address().port)};
  ChildProcess text({OVRA_MONITOR_PATH, "scan", "--seconds", "1"}, environment,
                    ChildProcess::Output::kCaptureStdout);
  EXPECT_EQ(text.Wait(ChildProcess::Clock::now() + testing::kRunLimit), 0);
  // One device gives one line; a newline passed through from the name would make it two.
  EXPECT_EQ(Count(text.output(), "\n"), 1u) << text.output();
  EXPECT_EQ(text.output().find('\x1b'), std::string::npos) << text.output();
  EXPECT_NE(text.output().find("\\x1b[2Jevil\\x0a02:00 forged\xEF\xBF\xBD"), std::string::npos)
      << text.output();

  ChildProcess json({OVRA_MONITOR_PATH, "scan", "--seconds", "1", "--format", "json"},
                    environment, ChildProcess::Output::kCaptureStdout);
  EXPECT_EQ(json.Wait(ChildProcess::Clock::now() + testing::kRunLimit), 0);
  const auto devices = nlohmann::json::parse(json.output()).at("devices");
  ASSERT_EQ(devices.size(), 1u) << json.output();
  // JSON can carry control characters escaped, so the parsed name has the escape and the newline
  // back. Only the invalid byte is replaced, as no JSON string could hold it.
  EXPECT_EQ(devices[0]["name"], "\x1b[2Jevil\n02:00 forged\xEF\xBF\xBD");
}

TEST(OutputErrors, EveryCommandEndsWith74AndAReaderThatLeavesEndsItQuietly) {
  ScriptedDevice scripted("127.0.0.5", testing::Answer(testing::Samples(1)));
  DeviceProcess live("127.0.0.1");  // where scans look
  const std::string device = " --device " + scripted.address().Label() +
                             " --from 1700000000 --to 1700000060";
  const std::string full = "cannot write standard output: No space left on device\n";
  // Closed by the caller: no later socket or file may take its number.
  const std::string closed = "cannot write standard output: it was closed at start\n";
  const struct {
    std::string script;
    int status;
    std::string stderr_line;
  } cases[] = {
      {"\"$0\" query" + device + " >/dev/full", 74, full},
      {"\"$0\" query" + device + " --format json >/dev/full", 74, full},
      {"\"$0\" plot" + device + " --out - >/dev/full", 74, full},
      {"\"$0\" plot" + device + " --out /dev/full", 74,
       "cannot write /dev/full: No space left on device\n"},
      {"\"$0\" scan --seconds 1 >/dev/full", 74, full},
      {"\"$0\" watch --device " + live.address() + " >/dev/full", 74, full},
      {"\"$0\" query" + device + " >&-", 74, closed},
      {"\"$0\" watch --device " + live.address() + " >&-", 74, closed},
      {"\"$0\" --version >&-", 74, closed},
      {"\"$0\" plot" + device + " --out /dev/null >&-", 0, ""},
      // The reader leaves: no message, the status the command had anyway.
      {"\"$0\" query" + device + " | true; exit ${PIPESTATUS[0]}", 0, ""},
      {"\"$0\" query" + device + " --device 127.0.0.9:1 --timeout 300 | true; "
       "exit ${PIPESTATUS[0]}", 1, ""},
      {"\"$0\" watch --device " + live.address() +
           " | head -1 >/dev/null; exit ${PIPESTATUS[0]}", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ToolRun run =
        RunShell(c.script, {"LIBWYX_SCAN_PORTS=" + std::to_string(live.port())});
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_EQ(Count(run.output, "cannot write"), c.stderr_line.empty() ? 0u : 1u) << run.output;
    if (!c.stderr_line.empty()) {
      EXPECT_NE(run.output.find("ovra-monitor: " + c.stderr_line), std::string::npos)
          << run.output;
    }
  }
}

// Started with standard descriptors closed, the device serves (its log lines
// go nowhere rather than into a peer's connection) and the tool answers:
// without standard input as usual, without standard error with the status
// and output it has anyway.
TEST(ClosedStandardDescriptors, TheDeviceServesAndTheToolAnswers) {
  const uint16_t port = ovra_testing::FreePortPair();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  ovra_testing::DeviceProcess device({.program = MONITOR_DEVICE_PATH,
                                      .port = port,
                                      .args = {"--bind", "127.0.0.1", "--interval", "1"},
                                      .standard_descriptors_closed = true});
  const std::string csv = " --last 10s --format csv";
  ToolRun run;
  ASSERT_TRUE(ovra_testing::Eventually(testing::kRunLimit, [&] {
    run = RunShell("\"$0\" query --device " + address + csv + " <&-");
    return run.status == 0 && run.output.find(",cpu,") != std::string::npos;
  })) << run.output;
  // A device just started holds less than the window: that line, and no
  // other, may stand on standard error.
  EXPECT_EQ(Count(run.output, "ovra-monitor:"), Count(run.output, "holds samples from")) << run.output;

  // A refused device fails at once; the live one keeps the default time-out,
  // which a loaded machine needs.
  run = RunShell("\"$0\" query --device " + address + " --device 127.0.0.9:1" + csv + " 2>&-");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(address + ",cpu,"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("not reachable"), std::string::npos) << run.output;

  const ToolRun help = RunShell("\"" MONITOR_DEVICE_PATH "\" --help >&-");
  EXPECT_EQ(help.status, 74);
  EXPECT_EQ(help.output, "monitor-device: cannot write standard output: it was closed at start\n");

  EXPECT_EQ(device.Stop(testing::kRunLimit), 0);
}

TEST(DevicesFile, EveryDeviceOnceFromTheFlagsAndTheFile) {
  ScriptedDevice first("127.0.0.5", testing::Answer(testing::Samples(1)));
  ScriptedDevice second("127.0.0.6", testing::Answer(testing::Samples(1)));
  // The process number keeps test programs running at the same time off each other's file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("ovra-monitor-devices-" + std::to_string(getpid()));
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the tool reads it. With the flag below, the two devices are named four times in all, and
  // comments stand both on a line of their own and after a device.
  std::ofstream(path) << first.address().Label() << "\n# rack 2\n"
                      << second.address().Label() << "  # again below\n"
                      << first.address().Label() << "\n";
  for (const char* command : {"query", "plot"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, "--device", second.address().Label(),
                                     "--devices-file", path.string(), "--from", "1700000000",
                                     "--to", "1700000060"};
    // Both forms are chosen so that the result goes to standard output, where the labels can be
    // counted. The comparison goes through std::string because two char pointers would be compared
    // by address.
    const std::vector<std::string> output = command == std::string("query")
                                                ? std::vector<std::string>{"--format", "json"}
                                                : std::vector<std::string>{"--out", "-"};
    args.insert(args.end(), output.begin(), output.end());
    const ToolRun run = RunTool(args, ChildProcess::Output::kCaptureStdout);
    EXPECT_EQ(run.status, 0) << run.output;
    // One mention for each device: a duplicate that was queried again would show its label twice.
    EXPECT_EQ(Count(run.output, first.address().Label()), 1u) << run.output;
    EXPECT_EQ(Count(run.output, second.address().Label()), 1u) << run.output;
    // The flags' devices first, then the file's.
    EXPECT_LT(run.output.find(second.address().Label()), run.output.find(first.address().Label()));
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace ovra::monitor
