// The exporter's routes: /metrics, /probe, the live page / with its data
// /api/devices, and /-/healthy, served by the HTTP server. A route is one
// line in Routes() and a handler that knows nothing of the HTTP library.
#ifndef OVRA_MONITOR_SRC_EXPORT_EXPORTER_SERVER_H_
#define OVRA_MONITOR_SRC_EXPORT_EXPORTER_SERVER_H_

#include <chrono>
#include <string>

#include "export/live_query.h"
#include "export/probe_handler.h"
#include "export/scraper.h"
#include "http/allowed_hosts.h"
#include "http/http_server.h"
#include "http/http_types.h"
#include "http/listen_address.h"
#include "http/web_config.h"

namespace ovra::monitor {

class ExporterServer {
 public:
  // `timeout`: for a scrape of /metrics unless Prometheus waits less.
  ExporterServer(Scraper& scraper, LiveQuery& live, ProbeHandler& probe,
                 std::chrono::milliseconds timeout, AllowedHosts allowed_hosts);

  ExporterServer(const ExporterServer&) = delete;
  ExporterServer& operator=(const ExporterServer&) = delete;

  Result<int> Listen(const ListenAddress& address, WebConfig config) {
    return server_.Listen(address, std::move(config));
  }
  Result<void> Reconfigure(WebConfig config) { return server_.Reconfigure(std::move(config)); }
  void Stop() { server_.Stop(); }

 private:
  HttpRoutes Routes();

  HttpResponse Metrics(const HttpRequest& request);
  HttpResponse Probe(const HttpRequest& request);
  HttpResponse LiveData(const HttpRequest& request);
  HttpResponse Healthy(const HttpRequest& request);

  Scraper& scraper_;
  LiveQuery& live_;
  ProbeHandler& probe_;
  const std::chrono::milliseconds timeout_;
  HttpServer server_;  // last: stopped before what its handlers use
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_EXPORTER_SERVER_H_
