// `ovra-monitor export` once its command line is understood: serve the
// devices to Prometheus until SIGTERM or SIGINT; SIGHUP re-reads the devices
// file and the web configuration file.
#ifndef OVRA_MONITOR_SRC_EXPORT_EXPORTER_H_
#define OVRA_MONITOR_SRC_EXPORT_EXPORTER_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/device_address.h"
#include "export/ipv4_network.h"
#include "http/allowed_hosts.h"
#include "http/listen_address.h"

namespace ovra::monitor {

struct ExporterOptions {
  ListenAddress listen;
  std::vector<DeviceAddress> devices;
  std::string devices_file;  // empty: none
  std::string web_config_file;  // empty: plain HTTP, no password
  bool scan = false;
  std::chrono::milliseconds timeout{1000};
  std::vector<Ipv4Network> probe_allow;  // the targets /probe may ask
  AllowedHosts allowed_hosts;            // the Host headers served
  // --stale-after for the live page, seconds; nullopt: by each device's
  // interval (core/stale_limit.h).
  std::optional<int64_t> stale_after;
};

// Returns the process's exit status: 0 after a signal stopped it, 1 when it
// could not start (the devices file or web configuration unreadable, the address not
// available).
int RunExporter(const ExporterOptions& options);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_EXPORTER_H_
