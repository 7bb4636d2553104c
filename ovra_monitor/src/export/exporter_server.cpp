#include "export/exporter_server.h"

#include <memory>

#include "export/metrics_text.h"
#include "export/status_page.h"

namespace ovra::monitor {

ExporterServer::ExporterServer(Scraper& scraper, const DeviceRoster& roster)
    : scraper_(scraper), roster_(roster), server_(Routes()) {}

HttpRoutes ExporterServer::Routes() {
  auto route = [this](HttpResponse (ExporterServer::*handler)(const HttpRequest&)) {
    return [this, handler](const HttpRequest& request) { return (this->*handler)(request); };
  };
  return {
      {"/metrics", route(&ExporterServer::Metrics)},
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

HttpResponse ExporterServer::Healthy(const HttpRequest&) {
  return MakeResponse(200, "ovra-monitor export is healthy.\n");
}

}  // namespace ovra::monitor
