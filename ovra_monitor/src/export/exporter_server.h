// The exporter's HTTP side: /metrics, the live page / with /api/devices, and
// /-/healthy, served
// by a few threads with time-outs on every read, write and idle connection.
#ifndef OVRA_MONITOR_SRC_EXPORT_EXPORTER_SERVER_H_
#define OVRA_MONITOR_SRC_EXPORT_EXPORTER_SERVER_H_

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "export/device_roster.h"
#include "export/listen_address.h"
#include "export/live_query.h"
#include "export/scraper.h"

namespace ovra::monitor {

class ExporterServer {
 public:
  // `timeout`: for the live page's queries.
  ExporterServer(Scraper& scraper, const DeviceRoster& roster, std::chrono::milliseconds timeout);
  // Stops serving, if it still does.
  ~ExporterServer();

  ExporterServer(const ExporterServer&) = delete;
  ExporterServer& operator=(const ExporterServer&) = delete;

  // Binds the listening socket; returns the port bound (the free one chosen
  // for port 0), or -1.
  int Bind(const ListenAddress& address);
  // Serves on a thread of its own until Stop.
  void Start();
  // Closes the listening socket and waits for the requests being served.
  void Stop();

 private:
  void Route();

  Scraper& scraper_;
  LiveQuery live_;
  httplib::Server server_;
  std::thread thread_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_EXPORTER_SERVER_H_
