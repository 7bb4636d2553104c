#include "export/probe_handler.h"

#include <algorithm>

#include "core/device_query.h"
#include "export/metrics_text.h"
#include "export/scrape_report.h"
#include "export/scraper.h"

namespace ovra::monitor {
namespace {

using std::chrono::milliseconds;

// Each probe holds a connection to its device and a thread of the server
// for up to its time-out; beyond this many at once, probes are turned away
// rather than queued behind each other's time-outs.
constexpr int kMaxProbesInFlight = 64;

constexpr char kTextContentType[] = "text/plain; charset=utf-8";

ProbeReply Refuse(int status, std::string reason) {
  return ProbeReply{status, kTextContentType, std::move(reason) + "\n"};
}

// Counts a probe in for as long as it runs.
class InFlight {
 public:
  explicit InFlight(std::atomic<int>& count) : count_(count), admitted_(++count_ <= kMaxProbesInFlight) {}
  ~InFlight() { --count_; }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

  bool admitted() const { return admitted_; }

 private:
  std::atomic<int>& count_;
  const bool admitted_;
};

}  // namespace

ProbeHandler::ProbeHandler(std::vector<Ipv4Network> allowed, milliseconds timeout,
                           const DeviceNames& names, Resolver resolve)
    : allowed_(std::move(allowed)),
      timeout_(timeout),
      names_(names),
      resolve_(std::move(resolve)) {}

ProbeReply ProbeHandler::Handle(const ProbeRequest& request) {
  if (request.targets.size() != 1) {
    return Refuse(400, "a probe needs exactly one target: /probe?target=ADDR[:PORT]");
  }
  const std::optional<DeviceAddress> device = ParseDeviceAddress(request.targets.front());
  if (!device) {
    return Refuse(400, "the target is not ADDR[:PORT] (a numeric IPv4 address or a host name)");
  }
  // Admitted before resolving: a lookup holds a thread for up to the
  // time-out as much as a query does.
  const InFlight in_flight(in_flight_);
  if (!in_flight.admitted()) {
    return Refuse(503, "too many probes at once (" + std::to_string(kMaxProbesInFlight) +
                           "); try again later");
  }
  const Deadline deadline =
      std::chrono::steady_clock::now() + ScrapeTimeout(timeout_, request.scrape_timeout);
  Result<std::string> address = resolve_(device->host, deadline);
  if (!address.ok()) return Unresolved(*device, address.error());
  // The allowed networks are checked against the address that is dialled,
  // so a name cannot lead the probe anywhere the numbers would not.
  if (std::string refusal = Refusal(device->host, *address); !refusal.empty()) {
    return Refuse(403, std::move(refusal));
  }
  return Probe(*device, DeviceAddress{std::move(*address), device->port}, deadline);
}

std::string ProbeHandler::Refusal(const std::string& host, const std::string& address) const {
  const std::optional<uint32_t> number = ParseIpv4(address);
  if (number && std::any_of(allowed_.begin(), allowed_.end(), [&](const Ipv4Network& network) {
        return network.Contains(*number);
      })) {
    return {};
  }
  std::string networks;
  for (const Ipv4Network& network : allowed_) {
    networks += (networks.empty() ? "" : ",") + network.ToString();
  }
  const std::string target = host == address ? host : host + " (" + address + ")";
  return "target " + target + " is outside --probe-allow " + networks;
}

ProbeReply ProbeHandler::Unresolved(const DeviceAddress& device, std::string error) const {
  DeviceWindow window;
  window.device = device.Label();
  window.outcome = QueryOutcome::kUnreachable;
  window.error = std::move(error);
  return Reply(std::move(window));
}

ProbeReply ProbeHandler::Probe(const DeviceAddress& device, const DeviceAddress& dialled,
                               Deadline deadline) const {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  DeviceWindow window = QueryDevice(dialled, now - kScrapeLookback.count(), now,
                                    milliseconds(RemainingMs(deadline)));
  // Labelled as Prometheus named the target, whatever it resolved to.
  window.device = device.Label();
  return Reply(std::move(window));
}

ProbeReply ProbeHandler::Reply(DeviceWindow window) const {
  ScrapeReport report;
  DeviceIdentity identity{window.device_id, names_.Find(window.device_id)};
  report.devices.push_back(ReportDevice(std::move(window), {}, std::move(identity)));
  return ProbeReply{200, kMetricsContentType, RenderDeviceMetrics(report)};
}

}  // namespace ovra::monitor
