/*
 * Takes a probe through a chain of checks, each with its own status: 400 for a missing, repeated
 * or malformed target, 403 for one outside the allowed networks, 503 when too many probes run.
 * Only then is the device queried and its answer rendered like a scrape's, without the exporter's
 * own counters. The count of running probes is shared by concurrent requests.
 */
#include "export/probe_handler.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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
  // Counting and reading are one atomic step, so two probes cannot both take the last place: with
  // 63 running, one gets 64 and is admitted, the next gets 65 and is not.
  explicit InFlight(std::atomic<int>& count) : count_(count), admitted_(++count_ <= kMaxProbesInFlight) {}
  // Refused probes were counted in as well, so this holds for both cases.
  ~InFlight() { --count_; }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

  bool admitted() const { return admitted_; }

 private:
  // Declared before admitted_, whose initialiser uses it.
  std::atomic<int>& count_;
  const bool admitted_;
};

}  // namespace

milliseconds ProbeTimeout(milliseconds timeout, std::optional<std::string_view> scrape_timeout) {
  if (!scrape_timeout) return timeout;
  double seconds = 0;
  const char* end = scrape_timeout->data() + scrape_timeout->size();
  const auto [parsed_end, error] = std::from_chars(scrape_timeout->data(), end, seconds);
  // The whole text has to be a number; from_chars also reads "inf" and "nan", hence the test for
  // finite values.
  if (error != std::errc() || parsed_end != end || !std::isfinite(seconds) || seconds <= 0) {
    return timeout;
  }
  // Holds back half a second, or half of a limit under 1 s, for the reply to arrive in time: 10 s
  // leaves 9.5 s, 0.6 s leaves 0.3 s.
  const double left = seconds - std::min(0.5, seconds / 2);
  const double capped = std::min(left * 1000, static_cast<double>(timeout.count()));
  // Capped before the cast, so a huge limit cannot overflow; 0.001 s leaves 0.5 ms, which
  // truncates to 0 and is raised to 1.
  return milliseconds(std::max<int64_t>(1, static_cast<int64_t>(capped)));
}

ProbeHandler::ProbeHandler(std::vector<Ipv4Network> allowed, milliseconds timeout,
                           const DeviceNames& names)
    : allowed_(std::move(allowed)), timeout_(timeout), names_(names) {}

ProbeReply ProbeHandler::Handle(const ProbeRequest& request) {
  if (request.targets.size() != 1) {
    return Refuse(400, "a probe needs exactly one target: /probe?target=ADDR[:PORT]");
  }
  const std::optional<DeviceAddress> device = ParseDeviceAddress(request.targets.front());
  if (!device) {
    return Refuse(400, "the target is not ADDR[:PORT] (a numeric IPv4 address or localhost)");
  }
  if (std::string refusal = Refusal(device->host); !refusal.empty()) {
    return Refuse(403, std::move(refusal));
  }
  const InFlight in_flight(in_flight_);
  if (!in_flight.admitted()) {
    return Refuse(503, "too many probes at once (" + std::to_string(kMaxProbesInFlight) +
                           "); try again later");
  }
  return Probe(*device, ProbeTimeout(timeout_, request.scrape_timeout));
}

std::string ProbeHandler::Refusal(const std::string& host) const {
  // REQUIRES: `host` passed ParseDeviceAddress, so it is an address or
  // localhost.
  const std::optional<uint32_t> address = ParseIpv4(host == "localhost" ? "127.0.0.1" : host);
  // With no allowed networks, no target passes.
  if (address && std::any_of(allowed_.begin(), allowed_.end(), [&](const Ipv4Network& network) {
        return network.Contains(*address);
      })) {
    return {};
  }
  std::string networks;
  for (const Ipv4Network& network : allowed_) {
    networks += (networks.empty() ? "" : ",") + network.ToString();
  }
  return "target " + host + " is outside --probe-allow " + networks;
}

ProbeReply ProbeHandler::Probe(const DeviceAddress& device, milliseconds timeout) const {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  DeviceWindow window = QueryDevice(device, now - kScrapeLookback.count(), now, timeout);
  ScrapeReport report;
  // Read here because the next statement moves the window away.
  DeviceIdentity identity{window.device_id, names_.Find(window.device_id)};
  report.devices.push_back(ReportDevice(std::move(window), {}, std::move(identity)));
  // A device that fails to answer still gets status 200; ovra_device_up 0 tells of the failure.
  return ProbeReply{200, kMetricsContentType, RenderDeviceMetrics(report)};
}

}  // namespace ovra::monitor
