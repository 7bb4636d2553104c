#include "export/exporter_server.h"

#include <memory>
#include <optional>
#include <string>

#include "http/gzip_body.h"
#include "export/live_page.h"
#include "export/metrics_text.h"
#include "export/scrape_timeout.h"
#include "export/self_metrics.h"

namespace ovra::monitor {
namespace {

// Prometheus's scrape time-out, if it sent one.
std::optional<std::string> ScrapeTimeoutOf(const HttpRequest& request) {
  const std::string* timeout = request.Header("x-prometheus-scrape-timeout-seconds");
  return timeout == nullptr ? std::nullopt : std::optional<std::string>(*timeout);
}

// A probe waits for its device up to the time-out: probes have threads of
// their own, as many as may run at once, and none wait for one, so that
// neither /metrics nor the live page waits behind them.
HttpLaneSpec ProbeLane() {
  return {{"/probe"},
          {kMaxProbesInFlight, 0,
           "too many probes at once (" + std::to_string(kMaxProbesInFlight) +
               "); try again later"}};
}

// The live page's requests share one live query, so a few threads serve
// many browsers.
HttpLaneSpec LivePageLane() { return {{"/", "/api/devices"}, {2, 16, "busy, try again"}}; }

}  // namespace

ExporterServer::ExporterServer(Scraper& scraper, LiveQuery& live, ProbeHandler& probe,
                               std::chrono::milliseconds timeout, AllowedHosts allowed_hosts)
    : scraper_(scraper),
      live_(live),
      probe_(probe),
      timeout_(timeout),
      server_(Routes(), {ProbeLane(), LivePageLane()}, std::move(allowed_hosts)) {}

HttpRoutes ExporterServer::Routes() {
  auto route = [this](HttpResponse (ExporterServer::*handler)(const HttpRequest&)) {
    return [this, handler](const HttpRequest& request) { return (this->*handler)(request); };
  };
  return {
      {"/metrics", route(&ExporterServer::Metrics)},
      {"/probe", route(&ExporterServer::Probe)},
      {"/", [](const HttpRequest&) { return LivePage(); }},
      {"/api/devices", route(&ExporterServer::LiveData)},
      {"/live.js", [](const HttpRequest&) { return LiveScript(); }},
      {"/live.css", [](const HttpRequest&) { return LiveStyle(); }},
      {"/-/healthy", route(&ExporterServer::Healthy)},
  };
}

HttpResponse ExporterServer::Metrics(const HttpRequest& request) {
  const Scraper::Scrape scrape = scraper_.Run(ScrapeTimeout(timeout_, ScrapeTimeoutOf(request)));
  HttpResponse response =
      MakeResponse(200, RenderMetrics(*scrape.report, scrape.scrapes_total) + RenderSelfMetrics(),
                   kMetricsContentType);
  // Caches between the exporter and its scraper must not hand one client's
  // encoding to another.
  response.headers.emplace_back("Vary", "Accept-Encoding");
  const std::string* accept = request.Header("accept-encoding");
  if (accept == nullptr || !AcceptsGzip(*accept)) return response;
  Result<std::string> compressed = Gzip(response.body);
  // Uncompressed is still an answer the client takes.
  if (!compressed.ok()) return response;
  response.body = std::move(*compressed);
  response.headers.emplace_back("Content-Encoding", "gzip");
  return response;
}

HttpResponse ExporterServer::Probe(const HttpRequest& request) {
  ProbeRequest probe;
  probe.targets = request.QueryAll("target");
  probe.scrape_timeout = ScrapeTimeoutOf(request);
  ProbeReply reply = probe_.Handle(probe);
  return MakeResponse(reply.status, std::move(reply.body), std::move(reply.content_type));
}

// The body is rendered once per live query and shared; each request copies
// it for the HTTP library.
HttpResponse ExporterServer::LiveData(const HttpRequest&) {
  return MakeResponse(200, *live_.Latest(), "application/json");
}

HttpResponse ExporterServer::Healthy(const HttpRequest&) {
  return MakeResponse(200, "ovra-monitor export is healthy.\n");
}

}  // namespace ovra::monitor
