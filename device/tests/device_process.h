// monitor-device run as a child process for the tests, the way users run it.

#ifndef OVRA_DEVICE_TESTS_DEVICE_PROCESS_H_
#define OVRA_DEVICE_TESTS_DEVICE_PROCESS_H_

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/child_process.h"

namespace ovra_device::testing {

// The device, killed if the test does not stop it. Throws
// std::runtime_error when it cannot start.
class DeviceProcess {
 public:
  struct Setup {
    std::vector<std::string> args;  // monitor-device's own arguments
    // Standard output and error: this descriptor when it is set, else the file.
    int output_fd = -1;
    std::string output_path = "/dev/null";
    int descriptor_limit = 0;  // the child's RLIMIT_NOFILE when set
  };

  explicit DeviceProcess(const Setup& setup) {
    std::vector<std::string> argv;
    if (setup.descriptor_limit > 0) {
      // posix_spawn sets no limits; the shell does and then becomes the device.
      argv = {"/bin/sh", "-c",
              "ulimit -n " + std::to_string(setup.descriptor_limit) + " && exec \"$0\" \"$@\""};
    }
    argv.push_back(MONITOR_DEVICE_PATH);
    argv.insert(argv.end(), setup.args.begin(), setup.args.end());
    process_ = setup.output_fd >= 0
                   ? std::make_unique<ovra_testing::ChildProcess>(argv, kNoEnvironment,
                                                                  setup.output_fd)
                   : std::make_unique<ovra_testing::ChildProcess>(argv, kNoEnvironment,
                                                                  setup.output_path);
  }

  void Signal(int signal) { process_->Signal(signal); }
  // The exit status, or -1 when it did not exit normally within the limit.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
    return process_->Wait(ovra_testing::ChildProcess::Clock::now() + limit).value_or(-1);
  }

  // Resident memory in KiB, or -1 once the process is gone.
  long RssKiB() const {
    std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

 private:
  inline static const std::vector<std::string> kNoEnvironment;
  std::unique_ptr<ovra_testing::ChildProcess> process_;
};

inline std::string TempPath(const std::string& name) {
  const auto file = "monitor_device_test_" + std::to_string(getpid()) + "_" + name;
  return (std::filesystem::temp_directory_path() / file).string();
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ovra_device::testing

#endif  // OVRA_DEVICE_TESTS_DEVICE_PROCESS_H_
