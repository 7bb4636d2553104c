// The exporter's routes: /metrics, /probe, the front page / and /-/healthy,
// served by the HTTP server. A route is one line in Routes() and a handler
// that knows nothing of the HTTP library.
#ifndef OVRA_MONITOR_SRC_EXPORT_EXPORTER_SERVER_H_
#define OVRA_MONITOR_SRC_EXPORT_EXPORTER_SERVER_H_

#include <string>

#include "export/device_roster.h"
#include "export/http_server.h"
#include "export/http_types.h"
#include "export/listen_address.h"
#include "export/probe_handler.h"
#include "export/scraper.h"
#include "export/web_config.h"

namespace ovra::monitor {

class ExporterServer {
 public:
  ExporterServer(Scraper& scraper, const DeviceRoster& roster, ProbeHandler& probe);

  ExporterServer(const ExporterServer&) = delete;
  ExporterServer& operator=(const ExporterServer&) = delete;

  HttpServer::Listening Listen(const ListenAddress& address, WebConfig config) {
    return server_.Listen(address, std::move(config));
  }
  std::string Reconfigure(WebConfig config) { return server_.Reconfigure(std::move(config)); }
  void Stop() { server_.Stop(); }

 private:
  HttpRoutes Routes();

  HttpResponse Metrics(const HttpRequest& request);
  HttpResponse Probe(const HttpRequest& request);
  HttpResponse StatusPage(const HttpRequest& request);
  HttpResponse Healthy(const HttpRequest& request);

  Scraper& scraper_;
  const DeviceRoster& roster_;
  ProbeHandler& probe_;
  HttpServer server_;  // last: stopped before what its handlers use
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_EXPORTER_SERVER_H_
