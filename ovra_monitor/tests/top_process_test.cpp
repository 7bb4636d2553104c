// ovra-monitor top as a process: the live table in a pseudo-terminal while
// a device goes away or for a name that does not resolve, and the single
// table when there is no terminal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/free_port_pair.h"
#include "testing/pty_process.h"
#include "tool_process.h"

namespace ovra::monitor {
namespace {

using testing::ChildProcess;
using testing::DeviceProcess;
using ovra_testing::PtyProcess;
using testing::RunTool;

TEST(TopProcess, LiveTableFollowsTheDevicesAndLeavesTheTerminalAsItWas) {
  DeviceProcess a("127.0.0.11"), b("127.0.0.12"), c("127.0.0.13");
  PtyProcess pty({OVRA_MONITOR_PATH, "top", "--device", a.address(), "--device", b.address(), "--device",
               c.address(), "--reconnect", "200"},
              80, 24);
  // All three must be up before the checks below, which search everything drawn so far.
  ASSERT_TRUE(pty.ReadUntil("3 devices, 3 up, 0 stale, 0 down")) << pty.screen();
  for (const DeviceProcess* device : {&a, &b, &c}) {
    EXPECT_NE(pty.screen().find(device->address()), std::string::npos) << device->address();
  }
  EXPECT_NE(pty.screen().find("\x1b[32mup"), std::string::npos) << "up in green";

  // The screen text accumulates, so the searches after the stop begin at this offset; otherwise a
  // match in an earlier frame could satisfy them.
  const size_t before_stop = pty.size();
  b.Stop();
  ASSERT_TRUE(pty.ReadUntil("3 devices, 2 up, 0 stale, 1 down", before_stop)) << pty.screen();
  EXPECT_NE(pty.screen().find("\x1b[31mdown", before_stop), std::string::npos) << "down in red";
  EXPECT_NE(pty.screen().find("\x1b[2m", before_stop), std::string::npos)
      << "its last values still shown, faint";

  // Sorting by device puts the stopped one second whatever the load.
  const size_t before_sort = pty.size();
  // The key changes the sort order while the table is running; the footer text shows that it was
  // taken.
  pty.Type("n");
  ASSERT_TRUE(pty.ReadUntil("; by device", before_sort)) << pty.screen();

  pty.Type("q");
  EXPECT_EQ(pty.Finish(), 0);
  const std::string& screen = pty.screen();
  // Show the cursor, then leave the alternate screen. This must be the very end of the output,
  // since anything drawn later would land on the user's own screen.
  const std::string restore = "\x1b[?25h\x1b[?1049l";
  // Without this guard a shorter output would make the unsigned subtraction below wrap, and substr
  // would throw.
  ASSERT_GE(screen.size(), restore.size());
  EXPECT_EQ(screen.substr(screen.size() - restore.size()), restore) << "cursor and screen back";
  EXPECT_TRUE(pty.ModesRestored());
}

TEST(TopProcess, LiveTableNamesAHostThatDoesNotResolve) {
  if (testing::kResolverCrashesTheTool) GTEST_SKIP() << testing::kResolverCrashesWhy;
  // The reserved top-level name never resolves.
  // Wide enough for the whole reason.
  PtyProcess pty({OVRA_MONITOR_PATH, "top", "--device", "nosuchdevice.invalid", "--reconnect",
                  "100"},
                 200);
  // The open bracket is part of the text waited for, so the message has to go on to give a reason.
  ASSERT_TRUE(pty.ReadUntil("cannot resolve nosuchdevice.invalid (")) << pty.screen();
  EXPECT_NE(pty.screen().find("\x1b[31mdown"), std::string::npos) << pty.screen();
  pty.Type("q");
  EXPECT_EQ(pty.Finish(), 0);
  // Checked after the exit, so it covers everything drawn: a failed name lookup must not be
  // reported as an unreachable device.
  EXPECT_EQ(pty.screen().find("not reachable"), std::string::npos) << pty.screen();
}

TEST(TopProcess, WithoutATerminalOneTableAndTheQueryStatus) {
  DeviceProcess a("127.0.0.14"), b("127.0.0.15");
  // The test starts nothing on this port, so the third device stays down.
  const std::string dead = "127.0.0.16:" + std::to_string(ovra_testing::FreePortPair());
  // The order matters: the first four entries are the two live devices, and the text run below
  // takes just those.
  const std::vector<std::string> devices = {"--device", a.address(), "--device", b.address(),
                                            "--device", dead, "--timeout", "2000"};

  std::vector<std::string> json_args = {"top", "--format", "json", "--sort", "device"};
  json_args.insert(json_args.end(), devices.begin(), devices.end());
  // Standard output alone is captured, since a message on standard error would break the JSON
  // parse.
  const auto json = RunTool(json_args, ChildProcess::Output::kCaptureStdout);
  // One device down out of three is enough for status 1; the text run with only live devices gives
  // 0.
  EXPECT_EQ(json.status, 1) << json.output;
  const auto table = nlohmann::json::parse(json.output);
  ASSERT_EQ(table["devices"].size(), 3u) << json.output;
  for (const auto& row : table["devices"]) {
    SCOPED_TRACE(row.dump());
    // Rows are told apart by address, so the check does not depend on where the sort puts the dead
    // device.
    if (row["device"] == dead) {
      EXPECT_EQ(row["state"], "down");
      EXPECT_NE(row["reason"].get<std::string>().find("not reachable"), std::string::npos);
    } else {
      EXPECT_EQ(row["state"], "up");
      // An idle machine may report 0 % cpu, so zero passes here, while a memory total of zero does
      // not.
      EXPECT_GE(row["cpu"]["used_percent"].get<double>(), 0);
      EXPECT_GT(row["memory"]["total_bytes"].get<double>(), 0);
      // The devices sample every second; ten leaves room for a loaded machine.
      EXPECT_LE(row["age_seconds"].get<int64_t>(), 10);
    }
  }

  std::vector<std::string> text_args = {"top", "--once"};
  // Two flag and address pairs make four entries, which leaves out the dead device and the
  // time-out.
  text_args.insert(text_args.end(), devices.begin(), devices.begin() + 4);
  const auto text = RunTool(text_args, ChildProcess::Output::kCaptureStdout);
  EXPECT_EQ(text.status, 0) << text.output;
  EXPECT_EQ(testing::Count(text.output, " up "), 2u) << text.output;
  EXPECT_EQ(text.output.find('\x1b'), std::string::npos) << "no colour in a pipe";
}

}  // namespace
}  // namespace ovra::monitor
