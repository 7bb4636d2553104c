/*
 * Builds the device's command line, starts it through ChildProcess and, when a port is set, polls
 * until both ports listen or the child has exited. That check leaves the child unreaped, so
 * ChildProcess can still collect its exit status.
 */
#include "testing/device_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <stdexcept>

#include "testing/eventually.h"
#include "testing/process_info.h"

namespace ovra_testing {
namespace {

std::vector<std::string> Command(const DeviceProcess::Setup& setup) {
  std::vector<std::string> argv;
  if (setup.descriptor_limit > 0 || setup.standard_descriptors_closed) {
    // posix_spawn sets no limits and closes no standard descriptor; the shell
    // does, and then becomes the device.
    const std::string limit =
        setup.descriptor_limit > 0 ? "ulimit -n " + std::to_string(setup.descriptor_limit) + " && "
                                   : "";
    const std::string closed = setup.standard_descriptors_closed ? " <&- >&- 2>&-" : "";
    // The program becomes $0 and its arguments $@, so the shell never parses their text, and exec
    // keeps the pid that signals go to. A limit of 64 gives: ulimit -n 64 && exec "$0" "$@".
    argv = {"/bin/sh", "-c", limit + "exec \"$0\" \"$@\"" + closed};
  }
  argv.push_back(setup.program);
  if (setup.port != 0) argv.insert(argv.end(), {"--port", std::to_string(setup.port)});
  argv.insert(argv.end(), setup.args.begin(), setup.args.end());
  return argv;
}

ChildProcess Start(const DeviceProcess::Setup& setup) {
  if (setup.output_fd >= 0) return ChildProcess(Command(setup), {}, setup.output_fd);
  return ChildProcess(Command(setup), {}, setup.output_path);
}

}  // namespace

DeviceProcess::DeviceProcess(const Setup& setup) : port_(setup.port), child_(Start(setup)) {
  if (port_ == 0) return;
  const uint16_t events_port = static_cast<uint16_t>(port_ + 1);
  bool exited = false;
  const bool listening = Eventually(kStartLimit, [&] {
    exited = Exited();
    return exited || (ListensOn(port_) && ListensOn(events_port));
  });
  // Throwing here still destroys child_, which is already constructed, so a device that runs
  // without listening is killed.
  if (exited || !listening) {
    throw std::runtime_error(setup.program + " on port " + std::to_string(port_) +
                             (exited ? " exited before it listened" : " did not listen in time"));
  }
}

std::optional<int> DeviceProcess::Wait(std::chrono::milliseconds limit) {
  return child_.Wait(ChildProcess::Clock::now() + limit);
}

std::optional<int> DeviceProcess::Stop(std::chrono::milliseconds limit) {
  Signal(SIGTERM);
  return Wait(limit);
}

bool DeviceProcess::Exited() const {
  // With WNOHANG, waitid also returns 0 when nothing has exited; si_pid then stays 0 and the
  // comparison fails.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child_.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child_.pid();
}

}  // namespace ovra_testing
