/*
 * Answers one probe: reads the target, resolves its host, checks the resulting address, asks the
 * device and renders the answer as metrics. Requests that reach the same address at the same time
 * share one query through a round kept per address, guarded by the same mutex as the exporter's
 * own address and port. Malformed or forbidden targets get an error status, while a device that
 * cannot be resolved or reached gets a 200 with its failure in the metrics.
 */
#include "export/probe_handler.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <future>

#include "base/unique_fd.h"
#include "core/device_dial.h"
#include "core/device_query.h"
#include "enums/errors.pb.h"
#include "export/metrics_text.h"
#include "export/scrape_report.h"
#include "export/scraper.h"

namespace ovra::monitor {
namespace {

using std::chrono::milliseconds;

constexpr char kTextContentType[] = "text/plain; charset=utf-8";

ProbeReply Refuse(int status, std::string reason) {
  return ProbeReply{status, kTextContentType, std::move(reason) + "\n"};
}

// Whether `address` is one of this host's own: one a socket can bind.
bool IsOwnAddress(uint32_t address) {
  const UniqueFd probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return false;
  sockaddr_in own{};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(address);
  // Port 0 lets the system pick a free port, so the bind fails for the address and not for a port
  // in use.
  return bind(probe.get(), reinterpret_cast<const sockaddr*>(&own), sizeof(own)) == 0;
}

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
  // Fixed before resolving, so a slow name lookup eats into the query's time: of 10 s, a 3 s
  // lookup leaves 7 s.
  const Deadline deadline =
      std::chrono::steady_clock::now() + ScrapeTimeout(timeout_, request.scrape_timeout);
  Result<std::string> address = resolve_(device->host, deadline);
  if (!address.ok()) return Unresolved(*device, address.error());
  // The allowed networks are checked against the address that is dialled,
  // so a name cannot lead the probe anywhere the numbers would not.
  if (std::optional<std::string> refusal = Refusal(device->host, *address, device->port)) {
    return Refuse(403, std::move(*refusal));
  }
  return Probe(*device, DeviceAddress{std::move(*address), device->port}, deadline);
}

void ProbeHandler::SetOwnAddress(const std::string& host, int port) {
  const std::optional<uint32_t> number = ParseIpv4(host);
  std::lock_guard<std::mutex> lock(mu_);
  own_port_ = port;
  // A host name or the wildcard address: any address of this host.
  own_address_ = number.value_or(0);
}

bool ProbeHandler::IsSelf(uint32_t address, uint16_t port) const {
  uint32_t own_address = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (own_port_ != port) return false;
    own_address = own_address_;
  }
  // With a fixed own address only that one matches; 0 asks the system instead, after the lock is
  // released.
  return own_address != 0 ? address == own_address : IsOwnAddress(address);
}

// Returns the reason to refuse, or nothing to go ahead. The own address is tested first, so an
// allowed network that holds it does not let it in; an address that is not numeric, or an empty
// allowed list, ends in a refusal.
std::optional<std::string> ProbeHandler::Refusal(const std::string& host,
                                                 const std::string& address,
                                                 uint16_t port) const {
  const std::optional<uint32_t> number = ParseIpv4(address);
  if (number && IsSelf(*number, port)) {
    // It would hold a worker of its own server for every probe it makes.
    return "target " + host + " is this exporter's own address";
  }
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
  return Reply(std::move(window), std::string());
}

ProbeReply ProbeHandler::Probe(const DeviceAddress& device, const DeviceAddress& dialled,
                               Deadline deadline) {
  DeviceWindow window = Ask(dialled, deadline);
  // Labelled as Prometheus named the target, whatever it resolved to; named
  // as the scan found the address dialled.
  window.device = device.Label();
  return Reply(std::move(window), names_.Find(dialled.Label()));
}

DeviceWindow ProbeHandler::Ask(const DeviceAddress& dialled, Deadline deadline) {
  // The key is the resolved address, so two host names that lead to the same address and port
  // share a query.
  const std::string key = dialled.Label();
  std::unique_lock<std::mutex> lock(mu_);
  SharedRound<DeviceWindow>& round = rounds_[key];  // stays put while others come and go
  // `running` is a copy of the future, so it stays valid after the owner of the round erases it.
  if (const std::shared_future<DeviceWindow> running = round.Running(); running.valid()) {
    lock.unlock();
    // The query ends by its own deadline, so the wait ends even if the
    // clock stands still.
    if (running.wait_until(deadline) == std::future_status::ready) return running.get();
    // The wait ran out by this request's own deadline; the shared query goes on for the others.
    DeviceWindow window;
    window.outcome = QueryOutcome::kUnreachable;
    window.error = NotReachable(enums::errors::ERR_NET_TIMEOUT);
    return window;
  }
  const auto query = [&] {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The window is in wall-clock seconds, the time-out in what is left of the steady deadline
    // when the query starts.
    return QueryDevice(dialled, now - kScrapeLookback.count(), now,
                       milliseconds(RemainingMs(deadline)));
  };
  try {
    DeviceWindow window = round.Run(lock, query);
    // A finished round is dropped, on the throwing path too, so `rounds_` does not grow with each
    // address probed.
    rounds_.erase(key);
    return window;
  } catch (...) {
    rounds_.erase(key);
    throw;
  }
}

ProbeReply ProbeHandler::Reply(DeviceWindow window, std::string name) const {
  ScrapeReport report;
  // Reads `device_id` before the window is moved away on the next line.
  DeviceIdentity identity{window.device_id, std::move(name)};
  report.devices.push_back(ReportDevice(std::move(window), {}, std::move(identity)));
  return ProbeReply{200, kMetricsContentType, RenderDeviceMetrics(report)};
}

}  // namespace ovra::monitor
