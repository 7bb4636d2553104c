#include "export/exporter.h"

#include <malloc.h>

#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include "base/stop_deadline.h"
#include "export/device_roster.h"
#include "export/device_scan.h"
#include "core/devices_file.h"
#include "export/device_names.h"
#include "export/exporter_server.h"
#include "export/live_query.h"
#include "export/probe_handler.h"
#include "export/scraper.h"
#include "http/web_config.h"
#include "logger/vog.h"
#include "posix_signals/signal_waiter.h"

namespace ovra::monitor {
namespace {

constexpr char kTag[] = "ovra.monitor.export";
// Each scan run lasts this long; a device missing from a whole run is dropped.
constexpr std::chrono::seconds kScanPeriod{10};
// Blocks from this size on are mapped of their own (glibc's default start).
constexpr int kLargeBlockBytes = 128 * 1024;
// Malloc arenas for the exporter's threads. By default every thread of the
// query pool soon has an arena of its own (up to eight per processor), and
// the connections kept between scrapes, allocated across all of them, keep
// every arena resident: 1000 kept devices held 70 MiB with the default,
// 54 MiB with two, at the same CPU per scrape (export bench).
constexpr int kMallocArenas = 2;
// From SIGTERM to the end of the process, whatever is still running then (a
// query waiting for a silent device, a log that nobody reads).
constexpr std::chrono::milliseconds kStopGrace{1500};

// Replaces the roster's file devices with what the file holds now. A file
// that cannot be read or has a bad line leaves the devices as they were.
bool LoadDevicesFile(const std::string& path, DeviceRoster& roster) {
  Result<std::vector<DeviceAddress>> devices = ReadDevicesFile(path);
  if (!devices.ok()) {
    VOG_ERROR(kTag, "%s", devices.error().c_str());
    return false;
  }
  VOG_INFO(kTag, "%zu devices from %s", devices->size(), path.c_str());
  roster.SetFromFile(std::move(devices).value());
  return true;
}

// The web configuration in `path`, or none (logged) when it cannot be used.
std::optional<WebConfig> LoadWebConfig(const std::string& path) {
  if (path.empty()) return WebConfig{};
  Result<WebConfig> config = ReadWebConfig(path);
  if (!config.ok()) {
    VOG_ERROR(kTag, "%s", config.error().c_str());
    return std::nullopt;
  }
  return std::move(config).value();
}

// SIGHUP: both files again; either one that cannot be used, or a web
// configuration that would lower protection, keeps its old settings.
void Reload(const ExporterOptions& options, DeviceRoster& roster, ExporterServer& server) {
  if (options.devices_file.empty() && options.web_config_file.empty()) {
    VOG_INFO(kTag, "SIGHUP: no file to read");
  }
  if (!options.devices_file.empty()) LoadDevicesFile(options.devices_file, roster);
  if (options.web_config_file.empty()) return;
  std::optional<WebConfig> config = LoadWebConfig(options.web_config_file);
  if (!config) {
    VOG_WARN(kTag, "keeping the web configuration in use");
    return;
  }
  const Result<void> reconfigured = server.Reconfigure(std::move(*config));
  if (!reconfigured.ok()) {
    VOG_ERROR(kTag, "web configuration %s not reloaded, the settings in use stay: %s",
              options.web_config_file.c_str(), reconfigured.error().c_str());
    return;
  }
  VOG_INFO(kTag, "web configuration reloaded");
}

// Devices' answers arrive in buffers as large as a device makes them (the
// stand-in messaging library takes up to 1 MiB), on the library's threads. glibc's
// malloc raises its mmap threshold to the largest block freed, after which
// such buffers come from the threads' arenas and stay with the process once
// freed: a few hostile answers kept hundreds of MiB. A fixed threshold hands
// every large block back the moment it is freed. Fewer arenas keep fewer
// of them resident. Set before the exporter starts its threads.
void BoundMallocMemory() {
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  mallopt(M_ARENA_MAX, kMallocArenas);
}

}  // namespace

int RunExporter(const ExporterOptions& options) {
  BoundMallocMemory();
  // First: every thread started from here on inherits the blocked signals.
  posix_signals::SignalWaiter signals({SIGTERM, SIGINT, SIGHUP});
  DeviceRoster roster(options.devices);
  if (!options.devices_file.empty() && !LoadDevicesFile(options.devices_file, roster)) {
    vog::Vogger::Flush();
    return 1;
  }
  std::optional<WebConfig> web_config = LoadWebConfig(options.web_config_file);
  if (!web_config) {
    vog::Vogger::Flush();
    return 1;
  }
  const bool tls = web_config->tls.has_value();
  DeviceNames names;
  std::optional<DeviceScan> scan;
  if (options.scan) scan.emplace(roster, names, kScanPeriod);

  Scraper scraper(roster, names);
  ProbeHandler probe(options.probe_allow, options.timeout, names);
  LiveQuery live(roster, names, options.timeout, options.stale_after);
  // Known before the first request when the port is given, else once bound.
  if (options.listen.port != 0) probe.SetOwnAddress(options.listen.host, options.listen.port);
  ExporterServer server(scraper, live, probe, options.timeout, options.allowed_hosts);
  const Result<int> port = server.Listen(options.listen, std::move(*web_config));
  if (!port.ok()) {
    VOG_FATAL(kTag, "%s", port.error().c_str());
    vog::Vogger::Flush();
    return 1;
  }
  probe.SetOwnAddress(options.listen.host, *port);
  if (!IsLoopbackHost(options.listen.host)) {
    VOG_WARN(kTag, "listening on %s: anyone who can reach that address can read the "
                   "devices' usage and make the exporter query them",
             options.listen.host.c_str());
  }
  VOG_INFO(kTag, "listening on %s:%d (%s), %zu devices",
           options.listen.host.c_str(), *port, tls ? "https" : "http",
           roster.Devices().size());

  for (;;) {
    const int signal = signals.Wait();
    if (signal != SIGHUP) {
      // Requests still waiting for a worker are answered 503 at once; the
      // queries in flight are abandoned when they outlast the grace.
      EndProcessAfter(kStopGrace, 0);
      VOG_INFO(kTag, "stopping on signal %d", signal);
      break;
    }
    Reload(options, roster, server);
  }
  server.Stop();
  scan.reset();
  VOG_INFO(kTag, "stopped");
  vog::Vogger::Flush();
  return 0;
}

}  // namespace ovra::monitor
