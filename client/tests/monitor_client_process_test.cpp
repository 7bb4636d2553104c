// The whole program as a user runs it: against the stand-in device on a free
// loopback port, and with no device at all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace monitor_client::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr char kClientPath[] = MONITOR_CLIENT_PATH;
constexpr char kDevicePath[] = MONITOR_DEVICE_PATH;

ChildProcess::Clock::time_point In(ChildProcess::Clock::duration d) {
  return ChildProcess::Clock::now() + d;
}

bool AcceptsConnections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return accepted;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct ClientRun {
  std::optional<int> status;
  std::string output;
};

ClientRun RunClient(int port) {
  ChildProcess client({kClientPath}, {"LIBWYX_PORT=" + std::to_string(port)});
  ClientRun run;
  run.status = client.Wait(In(30s));
  run.output = client.output();
  return run;
}

TEST(MonitorClientProcess, PrintsTheSamplesOfTheStandInDevice) {
  const int port = FreePortPair();
  ChildProcess device({kDevicePath, "--port", std::to_string(port), "--interval", "1"}, {},
                      ChildProcess::Output::kDiscard);
  const auto ready_by = In(20s);
  while (!AcceptsConnections(port)) {
    ASSERT_LT(ChildProcess::Clock::now(), ready_by) << "the device did not start listening";
    std::this_thread::sleep_for(50ms);
  }

  // The device answers with what it has sampled so far; ask again until all
  // three kinds of sample are in.
  ClientRun run;
  const auto sampled_by = In(60s);
  do {
    std::this_thread::sleep_for(1500ms);
    run = RunClient(port);
    ASSERT_EQ(run.status, 0) << run.output;
  } while (!(run.output.find("cpu == ") != std::string::npos &&
             run.output.find("memory == ") != std::string::npos &&
             run.output.find("disk == ") != std::string::npos) &&
           ChildProcess::Clock::now() < sampled_by);

  // The separator, then only sample lines; a run the library accepts logs
  // nothing.
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), " ====== ") << run.output;
  const std::regex sample(
      R"((cpu == \S+ \d+)|(memory == \S+ \S+ \d+)|(disk == \S+ \S+ \d+))");
  int kinds_seen[3] = {0, 0, 0};
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, sample)) << lines[i];
    for (int kind = 0; kind < 3; ++kind) kinds_seen[kind] += match[kind + 1].matched ? 1 : 0;
  }
  EXPECT_GT(kinds_seen[0], 0) << run.output;
  EXPECT_GT(kinds_seen[1], 0) << run.output;
  EXPECT_GT(kinds_seen[2], 0) << run.output;
}

TEST(MonitorClientProcess, WithoutDeviceReportsInitFailedAndDoesNotPause) {
  const int port = FreePortPair();  // nothing listens there
  ChildProcess client({kClientPath}, {"LIBWYX_PORT=" + std::to_string(port)});
  const auto line_seen = client.ReadUntil("init failed\n", In(30s));
  ASSERT_TRUE(line_seen.has_value()) << client.output();
  ASSERT_EQ(client.Wait(In(30s)), 1) << client.output();

  // "init failed" is the last thing the client does: the process ends with
  // the teardown, not two seconds later.
  EXPECT_LT(client.exit_time() - *line_seen, 1500ms);

  const std::string& output = client.output();
  EXPECT_THAT(output, Not(HasSubstr(" ====== ")));
  bool lookup_logged = false;
  for (const std::string& line : Lines(output)) {
    lookup_logged |=
        line.find("ERROR") != std::string::npos &&
        line.find("ovra.service.wyx.GetRemoteDeviceId [libwyx_getRemoteWyxDeviceId] Error") !=
            std::string::npos;
  }
  EXPECT_TRUE(lookup_logged) << output;
}

}  // namespace
}  // namespace monitor_client::testing
