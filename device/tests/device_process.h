// monitor-device run as a child process for the tests, the way users run it.

#ifndef OVRA_DEVICE_TESTS_DEVICE_PROCESS_H_
#define OVRA_DEVICE_TESTS_DEVICE_PROCESS_H_

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_device.h"

extern char** environ;

namespace ovra_device::testing {

// A child process that is killed if the test does not stop it.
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
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (setup.output_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, setup.output_fd, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, setup.output_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  DeviceProcess(const DeviceProcess&) = delete;
  DeviceProcess& operator=(const DeviceProcess&) = delete;
  ~DeviceProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  void Signal(int signal) { kill(pid_, signal); }
  // The exit status, or -1 when it did not exit normally within the limit.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
    int status = 0;
    const bool exited =
        Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, [] {}, limit);
    if (!exited) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Resident memory in KiB, or -1 once the process is gone.
  long RssKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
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
