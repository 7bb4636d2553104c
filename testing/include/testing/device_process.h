// The stand-in device run as a child process, the way users run it: one way
// for every test and benchmark to start it, know it serves and stop it.
#ifndef TESTING_DEVICE_PROCESS_H_
#define TESTING_DEVICE_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/child_process.h"

namespace ovra_testing {

class DeviceProcess {
 public:
  struct Setup {
    // The device's program: the build's own, which the test's target names
    // (this library knows nothing of the device).
    std::string program;
    // Serves on this port and the next one; 0 for a run that is not meant
    // to serve (--help, a bad option): the port then comes in `args` if at all.
    uint16_t port = 0;
    std::vector<std::string> args{};  // its arguments after "--port PORT"
    // Standard output and error: this descriptor when it is set (it stays
    // the caller's), else the file at `output_path`.
    int output_fd = -1;
    std::string output_path = "/dev/null";
    int descriptor_limit = 0;  // its RLIMIT_NOFILE, when set
    // Started with standard input, output and error closed (no output then).
    bool standard_descriptors_closed = false;
  };

  // Generous: the machine may be loaded.
  static constexpr std::chrono::seconds kStartLimit{30};

  // Starts the device and, when it has a port, returns once it listens on
  // both ports. Throws std::runtime_error when it cannot start, or exits or
  // does not listen within kStartLimit.
  explicit DeviceProcess(const Setup& setup);
  // Kills the device if it still runs, and reaps it.
  ~DeviceProcess() = default;

  DeviceProcess(const DeviceProcess&) = delete;
  DeviceProcess& operator=(const DeviceProcess&) = delete;

  pid_t pid() const { return child_.pid(); }
  uint16_t port() const { return port_; }
  void Signal(int signal) const { child_.Signal(signal); }
  // The exit status, or nothing when it did not exit normally within `limit`.
  [[nodiscard]] std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Asks the device to stop (SIGTERM) and waits for it as Wait does.
  [[nodiscard]] std::optional<int> Stop(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  // Whether the child has exited, without reaping it.
  bool Exited() const;

  const uint16_t port_;
  ChildProcess child_;
};

}  // namespace ovra_testing

#endif  // TESTING_DEVICE_PROCESS_H_
