// /probe?target=ADDR[:PORT]: one device asked now, on behalf of a Prometheus
// that keeps the device list in its own service discovery. The answer holds
// that device's families alone, labelled as /metrics labels them. Nothing of
// the HTTP server is seen here: the server hands over the request's target
// parameters and scrape time-out header, and sends back the reply.
//
// Probes of one address at once share one query: what a device's answers
// make the exporter hold grows with the devices probed, not with the
// clients that ask (a hundred probes of three devices are three queries).
#ifndef OVRA_MONITOR_SRC_EXPORT_PROBE_HANDLER_H_
#define OVRA_MONITOR_SRC_EXPORT_PROBE_HANDLER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/deadline.h"
#include "core/device_address.h"
#include "core/device_window.h"
#include "core/host_resolver.h"
#include "export/device_names.h"
#include "export/ipv4_network.h"
#include "export/scrape_timeout.h"
#include "export/shared_round.h"

namespace ovra::monitor {

// The targets a probe may ask unless --probe-allow says otherwise: this host
// only, so that whoever reaches the exporter cannot make it dial into the
// network before the operator names the devices' networks.
inline constexpr char kDefaultProbeAllow[] = "127.0.0.0/8";

// Each probe holds a connection to its device for up to its time-out; beyond
// this many at once, probes are turned away rather than queued behind each
// other's time-outs. The HTTP server gives probes as many threads.
inline constexpr size_t kMaxProbesInFlight = 64;

struct ProbeRequest {
  std::vector<std::string> targets;           // every `target` parameter
  std::optional<std::string> scrape_timeout;  // kScrapeTimeoutHeader, if sent
};

struct ProbeReply {
  int status = 200;
  std::string content_type;
  std::string body;
};

class ProbeHandler {
 public:
  // Turns a target's host into the IPv4 address dialled, by `deadline`.
  using Resolver = std::function<Result<std::string>(const std::string& host, Deadline deadline)>;

  // Probes ask only targets whose address is in `allowed`, each within
  // `timeout` at most, resolving names with `resolve`; `names` tells the
  // devices' names by identifier.
  ProbeHandler(std::vector<Ipv4Network> allowed, std::chrono::milliseconds timeout,
               const DeviceNames& names, Resolver resolve = ResolveIpv4);

  ProbeHandler(const ProbeHandler&) = delete;
  ProbeHandler& operator=(const ProbeHandler&) = delete;

  // The exporter's own listening address (a host name or the wildcard for
  // any address of this host), which no probe may ask: each would hold one
  // of its server's threads while it waits for itself. Thread-safe.
  void SetOwnAddress(const std::string& host, int port);

  // 200 with the device's families, whatever its answer (a device that did
  // not answer, or whose name did not resolve in time, shows
  // ovra_device_up 0); 400 for a missing, repeated, empty or malformed
  // target, 403 for a target whose address is outside the allowed networks
  // or is the exporter's own; each of these with a one-line reason.
  // The name is resolved and the device asked within one time-out. Safe to
  // call from several threads.
  ProbeReply Handle(const ProbeRequest& request);

 private:
  // The reason a target `host`, resolved to `address`, may not be asked on
  // `port`; nothing when it may.
  std::optional<std::string> Refusal(const std::string& host, const std::string& address,
                                     uint16_t port) const;
  bool IsSelf(uint32_t address, uint16_t port) const;
  ProbeReply Unresolved(const DeviceAddress& device, std::string error) const;
  // Asks `dialled`, the numeric address of `device`.
  ProbeReply Probe(const DeviceAddress& device, const DeviceAddress& dialled, Deadline deadline);
  // The window of `dialled`: the query of it that runs, if one does and
  // ends by `deadline`, else a query of its own.
  DeviceWindow Ask(const DeviceAddress& dialled, Deadline deadline);
  // `window` as metrics, the device named `name` (empty: no name known).
  ProbeReply Reply(DeviceWindow window, std::string name) const;

  const std::vector<Ipv4Network> allowed_;
  const std::chrono::milliseconds timeout_;
  const DeviceNames& names_;
  const Resolver resolve_;

  mutable std::mutex mu_;
  int own_port_ = -1;          // none yet
  uint32_t own_address_ = 0;   // 0: any of this host's
  // The queries running, by the address dialled; each goes when it ends.
  std::map<std::string, SharedRound<DeviceWindow>> rounds_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_PROBE_HANDLER_H_
