// ovra-monitor and monitor-device as processes, the way users run them.
#ifndef OVRA_MONITOR_TESTS_TOOL_PROCESS_H_
#define OVRA_MONITOR_TESTS_TOOL_PROCESS_H_

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "resolver_under_tsan.h"
#include "testing/child_process.h"
#include "testing/device_process.h"
#include "testing/eventually.h"
#include "testing/free_port_pair.h"

namespace ovra::monitor::testing {

using ovra_testing::ChildProcess;

// Generous: the machine may be loaded.
inline constexpr auto kRunLimit = std::chrono::seconds(30);

struct ToolRun {
  std::optional<int> status;  // nothing when it did not exit in time
  std::string output;
};

// `environment`: "NAME=value" entries beside the test's own.
inline ToolRun RunTool(std::vector<std::string> args,
                       ChildProcess::Output output = ChildProcess::Output::kCapture,
                       const std::vector<std::string>& environment = {}) {
  args.insert(args.begin(), OVRA_MONITOR_PATH);
  ChildProcess tool(args, environment, output);
  ToolRun run;
  run.status = tool.Wait(ChildProcess::Clock::now() + kRunLimit);
  run.output = tool.output();
  return run;
}

// A stand-in device sampling every second on `host` and a free port pair.
class DeviceProcess {
 public:
  // `options` go to the device after the usual ones.
  explicit DeviceProcess(std::string host, std::string name = "monitor-device",
                         std::vector<std::string> options = {})
      : host_(std::move(host)), name_(std::move(name)), options_(std::move(options)),
        port_(ovra_testing::FreePortPair()) {
    Start();
  }

  // Starts it (again, on the same port) and waits until its answer to a
  // query holds a sample; throws std::runtime_error when it does not come.
  void Start() {
    std::vector<std::string> args{"--bind", host_, "--interval", "1", "--name", name_};
    args.insert(args.end(), options_.begin(), options_.end());
    process_ = std::make_unique<ovra_testing::DeviceProcess>(ovra_testing::DeviceProcess::Setup{
        .program = MONITOR_DEVICE_PATH, .port = port_, .args = args});
    const bool up = ovra_testing::Eventually(
        kRunLimit,
        [&] {
          return RunTool({"query", "--device", address(), "--last", "10s", "--format", "csv"},
                         ChildProcess::Output::kCaptureStdout)
                     .output.find(",cpu,") != std::string::npos;
        },
        std::chrono::milliseconds(100));
    if (!up) throw std::runtime_error("device " + address() + " not up");
  }
  void Stop() { process_.reset(); }

  std::string address() const { return host_ + ":" + std::to_string(port_); }
  uint16_t port() const { return port_; }

 private:
  std::string host_;
  std::string name_;
  std::vector<std::string> options_;
  uint16_t port_;
  std::unique_ptr<ovra_testing::DeviceProcess> process_;
};

// The number of times `text` occurs in `in`.
inline size_t Count(const std::string& in, const std::string& text) {
  size_t count = 0;
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
  return count;
}

}  // namespace ovra::monitor::testing

#endif  // OVRA_MONITOR_TESTS_TOOL_PROCESS_H_
