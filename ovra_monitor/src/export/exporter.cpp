#include "export/exporter.h"

#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include "export/device_roster.h"
#include "export/device_scan.h"
#include "export/devices_file.h"
#include "export/exporter_server.h"
#include "export/scraper.h"
#include "export/signal_events.h"
#include "logger/vog.h"

namespace ovra::monitor {
namespace {

constexpr char kTag[] = "ovra.monitor.export";
// Each scan run lasts this long; a device missing from a whole run is dropped.
constexpr std::chrono::seconds kScanPeriod{10};

// Replaces the roster's file devices with what the file holds now. A file
// that cannot be read or has a bad line leaves the devices as they were.
bool LoadDevicesFile(const std::string& path, DeviceRoster& roster) {
  DevicesFile file = ReadDevicesFile(path);
  if (!file.error.empty()) {
    vog::Vogger::Log(vog::ERROR, kTag, __FILE__, __LINE__, "%s", file.error.c_str());
    return false;
  }
  vog::Vogger::Log(vog::INFO, kTag, __FILE__, __LINE__, "%zu devices from %s",
                   file.devices.size(), path.c_str());
  roster.SetFromFile(std::move(file.devices));
  return true;
}

}  // namespace

int RunExporter(const ExporterOptions& options) {
  // First: every thread started from here on inherits the blocked signals.
  SignalEvents signals;
  DeviceRoster roster(options.devices);
  if (!options.devices_file.empty() && !LoadDevicesFile(options.devices_file, roster)) {
    vog::Vogger::Flush();
    return 1;
  }
  std::optional<DeviceScan> scan;
  if (options.scan) scan.emplace(roster, kScanPeriod);

  Scraper scraper(roster, options.timeout);
  ExporterServer server(scraper, roster, options.timeout);
  const int port = server.Bind(options.listen);
  if (port < 0) {
    vog::Vogger::Log(vog::FATAL, kTag, __FILE__, __LINE__, "cannot listen on %s:%u",
                     options.listen.host.c_str(), options.listen.port);
    vog::Vogger::Flush();
    return 1;
  }
  if (!IsLoopbackHost(options.listen.host)) {
    vog::Vogger::Log(vog::WARN, kTag, __FILE__, __LINE__,
                     "listening on %s: anyone who can reach that address can read the "
                     "devices' usage and make the exporter query them",
                     options.listen.host.c_str());
  }
  server.Start();
  vog::Vogger::Log(vog::INFO, kTag, __FILE__, __LINE__, "listening on %s:%d, %zu devices",
                   options.listen.host.c_str(), port, roster.Devices().size());

  for (;;) {
    const int signal = signals.Wait();
    if (signal != SIGHUP) {
      vog::Vogger::Log(vog::INFO, kTag, __FILE__, __LINE__, "stopping on signal %d", signal);
      break;
    }
    if (options.devices_file.empty()) {
      vog::Vogger::Log(vog::INFO, kTag, __FILE__, __LINE__, "SIGHUP: no devices file to read");
    } else {
      LoadDevicesFile(options.devices_file, roster);
    }
  }
  server.Stop();
  scan.reset();
  vog::Vogger::Log(vog::INFO, kTag, __FILE__, __LINE__, "stopped");
  vog::Vogger::Flush();
  return 0;
}

}  // namespace ovra::monitor
