// monitor-device: the stand-in device's monitoring service.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/service_log.h"
#include "base/standard_descriptors.h"
#include "base/stop_deadline.h"
#include "device_options.h"
#include "device_server.h"
#include "logger/vog.h"
#include "monitor/monitor_service.h"
#include "monitor_protocol/routes.h"
#include "monitor_routes.h"
#include "peer_guard.h"
#include "posix_signals/signal_waiter.h"
#include "sampling_loop.h"
#include "wire/identity.h"

namespace {

constexpr const char* kTag = "device.main";

// A command line that does not parse (sysexits' EX_USAGE).
constexpr int kExitUsage = 64;
// The help could not be written (sysexits' EX_IOERR).
constexpr int kExitCannotWrite = 74;

// From the signal to the end of the process, whatever the state of the output.
constexpr std::chrono::milliseconds kStopGrace{1500};

bool IsLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

// Writes the options' help to standard output; 0, or kExitCannotWrite with
// one line on standard error when it could not be written.
int PrintUsage() {
  std::cout << ovra_device::DeviceUsage() << std::flush;
  if (std::cout) return 0;
  std::cerr << "monitor-device: cannot write standard output: "
            << ovra::WriteFailure(STDOUT_FILENO, errno) << "\n";
  return kExitCannotWrite;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file, which would take the number of a standard
  // descriptor that the caller closed (`>&-`).
  if (const ovra::Result<void> held = ovra::HoldStandardDescriptors(); !held.ok()) {
    std::cerr << "monitor-device: " << held.error() << "\n";
    return 1;
  }
  // Before any thread exists, so that every thread inherits the blocked mask.
  ovra::posix_signals::SignalWaiter signals({SIGINT, SIGTERM});

  const auto parsed =
      ovra_device::ParseDeviceOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::cerr << "monitor-device: " << parsed.error()
              << " (monitor-device --help lists the options)\n";
    return kExitUsage;
  }
  const ovra_device::DeviceOptions& options = *parsed;
  if (options.help) return PrintUsage();
  ovra::SetUpServiceLog(options.log_level, STDOUT_FILENO);

  ovra_device::MonitorOptions monitor_options;
  monitor_options.disk_path = options.disk;
  monitor_options.history = options.history;
  ovra_device::MonitorService service(monitor_options);
  if (options.prefill.count() > 0) {
    service.AddSyntheticPast(options.prefill, options.interval);
    VOG_INFO(kTag, "history filled with synthetic samplings over the %llds before the start",
             static_cast<long long>(options.prefill.count()));
  }

  ovra_device::DeviceServerOptions server_options;
  server_options.bind_host = options.bind;
  server_options.port = options.port;
  server_options.identity.id =
      options.id.value_or(ovra_device::DefaultDeviceId(options));
  server_options.identity.name = options.name;
  server_options.own_topics = {monitor_protocol::kSampleTopic};
  server_options.peers = options.peers;
  server_options.peers.max_connections =
      ovra_device::PeerGuard::ConnectionCap(options.peers.max_connections);
  if (server_options.peers.max_connections < options.peers.max_connections) {
    VOG_WARN(kTag, "the descriptor limit allows %d connections, not %d: %d descriptors are "
                   "kept for the device itself",
             server_options.peers.max_connections, options.peers.max_connections,
             ovra_device::PeerGuard::kReservedDescriptors);
  }
  if (!IsLoopback(options.bind)) {
    VOG_WARN(kTag, "listening on %s: the service has no authentication; anyone who can "
                   "reach that address can query it",
             options.bind.c_str());
  }
  ovra::Result<std::unique_ptr<ovra_device::DeviceServer>> started =
      ovra_device::DeviceServer::Start(server_options, ovra_device::MonitorRoutes(service));
  if (!started.ok()) {
    VOG_FATAL(kTag, "%s", started.error().c_str());
    vog::Vogger::Flush();
    return 1;
  }
  std::unique_ptr<ovra_device::DeviceServer> server = std::move(*started);
  VOG_INFO(kTag, "device %s (%s) serving on %s:%u, events on port %u, sampling every %llds",
           libwyx::wire::FormatDeviceId(server_options.identity.id).c_str(),
           options.name.c_str(), options.bind.c_str(), options.port,
           options.port + 1u, static_cast<long long>(options.interval.count()));

  {
    ovra_device::SamplingLoop sampling(service, *server, options.interval);
    const int signal = signals.Wait();
    ovra::EndProcessAfter(kStopGrace, 0);
    VOG_INFO(kTag, "stopping on signal %d", signal);
  }
  server.reset();
  VOG_INFO(kTag, "stopped");
  vog::Vogger::Flush();
  return 0;
}
