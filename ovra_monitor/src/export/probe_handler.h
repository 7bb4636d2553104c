// /probe?target=ADDR[:PORT]: one device asked now, on behalf of a Prometheus
// that keeps the device list in its own service discovery. The answer holds
// that device's families alone, labelled as /metrics labels them. Nothing of
// the HTTP server is seen here: the server hands over the request's target
// parameters and scrape time-out header, and sends back the reply.
#ifndef OVRA_MONITOR_SRC_EXPORT_PROBE_HANDLER_H_
#define OVRA_MONITOR_SRC_EXPORT_PROBE_HANDLER_H_

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_address.h"
#include "export/device_names.h"
#include "export/ipv4_network.h"

namespace ovra::monitor {

// Prometheus tells the time it waits for a scrape in this request header, in
// seconds.
inline constexpr char kScrapeTimeoutHeader[] = "X-Prometheus-Scrape-Timeout-Seconds";

// The targets a probe may ask unless --probe-allow says otherwise: this host
// only, so that whoever reaches the exporter cannot make it dial into the
// network before the operator names the devices' networks.
inline constexpr char kDefaultProbeAllow[] = "127.0.0.0/8";

struct ProbeRequest {
  std::vector<std::string> targets;           // every `target` parameter
  std::optional<std::string> scrape_timeout;  // kScrapeTimeoutHeader, if sent
};

struct ProbeReply {
  int status = 200;
  std::string content_type;
  std::string body;
};

// The time a probe may take: `timeout`, or less when Prometheus waits less.
// Half a second of Prometheus's time is left for the answer to reach it, but
// never more than half of it, so that short scrape time-outs still ask. A
// header that is not a positive number of seconds is ignored.
std::chrono::milliseconds ProbeTimeout(std::chrono::milliseconds timeout,
                                       std::optional<std::string_view> scrape_timeout);

class ProbeHandler {
 public:
  // Probes ask only targets in `allowed`, each within `timeout` at most;
  // `names` tells the devices' names by identifier.
  ProbeHandler(std::vector<Ipv4Network> allowed, std::chrono::milliseconds timeout,
               const DeviceNames& names);

  ProbeHandler(const ProbeHandler&) = delete;
  ProbeHandler& operator=(const ProbeHandler&) = delete;

  // 200 with the device's families, whatever its answer (a device that did
  // not answer shows ovra_device_up 0); 400 for a missing, repeated or
  // malformed target, 403 for a target outside the allowed networks and 503
  // while too many probes run; each of these with a one-line reason. Safe to
  // call from several threads.
  ProbeReply Handle(const ProbeRequest& request);

 private:
  // The reason a target may not be asked, or empty when it may.
  std::string Refusal(const std::string& host) const;
  ProbeReply Probe(const DeviceAddress& device, std::chrono::milliseconds timeout) const;

  const std::vector<Ipv4Network> allowed_;
  const std::chrono::milliseconds timeout_;
  const DeviceNames& names_;
  std::atomic<int> in_flight_{0};
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_PROBE_HANDLER_H_
