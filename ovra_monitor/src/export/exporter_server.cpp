#include "export/exporter_server.h"

#include <memory>

#include "export/metrics_text.h"
#include "export/probe_handler.h"
#include "export/status_page.h"

namespace ovra::monitor {

ExporterServer::ExporterServer(Scraper& scraper, const DeviceRoster& roster,
                               ProbeHandler& probe)
    : scraper_(scraper), roster_(roster), probe_(probe), server_(Routes()) {}

HttpRoutes ExporterServer::Routes() {
  auto route = [this](HttpResponse (ExporterServer::*handler)(const HttpRequest&)) {
    return [this, handler](const HttpRequest& request) { return (this->*handler)(request); };
  };
  return {
      {"/metrics", route(&ExporterServer::Metrics)},
      {"/probe", route(&ExporterServer::Probe)},
      {"/", route(&ExporterServer::StatusPage)},
      {"/-/healthy", route(&ExporterServer::Healthy)},
  };
}

HttpResponse ExporterServer::Metrics(const HttpRequest&) {
  const Scraper::Scrape scrape = scraper_.Run();
  return MakeResponse(200, RenderMetrics(*scrape.report, scrape.scrapes_total),
                      kMetricsContentType);
}

HttpResponse ExporterServer::StatusPage(const HttpRequest&) {
  const std::shared_ptr<const ScrapeReport> latest = scraper_.Latest();
  return MakeResponse(200, RenderStatusPage(roster_.Devices(), latest.get()),
                      "text/html; charset=utf-8");
}

HttpResponse ExporterServer::Probe(const HttpRequest& request) {
  ProbeRequest probe;
  if (const std::string* target = request.Query("target")) probe.targets.push_back(*target);
  if (const std::string* timeout = request.Header("x-prometheus-scrape-timeout-seconds")) {
    probe.scrape_timeout = *timeout;
  }
  ProbeReply reply = probe_.Handle(probe);
  return MakeResponse(reply.status, std::move(reply.body), std::move(reply.content_type));
}

HttpResponse ExporterServer::Healthy(const HttpRequest&) {
  return MakeResponse(200, "ovra-monitor export is healthy.\n");
}

}  // namespace ovra::monitor
