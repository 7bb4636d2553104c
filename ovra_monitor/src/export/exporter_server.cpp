#include "export/exporter_server.h"

#include <chrono>
#include <exception>
#include <memory>

#include "export/bounded_task_queue.h"
#include "export/metrics_text.h"
#include "export/live_page.h"
#include "logger/vog.h"

namespace ovra::monitor {
namespace {

constexpr char kTag[] = "ovra.monitor.export.http";

// Scrapers keep their connection between scrapes; a few threads serve them
// all. Connections beyond these wait in a short queue, then in the backlog.
constexpr size_t kServerThreads = 4;
constexpr size_t kMaxPendingConnections = 16;
constexpr auto kReadWriteTimeout = std::chrono::seconds(5);
constexpr time_t kKeepAliveSeconds = 5;
constexpr size_t kKeepAliveRequests = 1000;
// Requests are GETs without a body.
constexpr size_t kMaxRequestBody = 4096;

}  // namespace

ExporterServer::ExporterServer(Scraper& scraper, const DeviceRoster& roster,
                               std::chrono::milliseconds timeout)
    : scraper_(scraper), live_(roster, timeout) {
  server_.new_task_queue = [] {
    return new BoundedTaskQueue(kServerThreads, kMaxPendingConnections);
  };
  server_.set_read_timeout(kReadWriteTimeout);
  server_.set_write_timeout(kReadWriteTimeout);
  server_.set_keep_alive_timeout(kKeepAliveSeconds);
  server_.set_keep_alive_max_count(kKeepAliveRequests);
  server_.set_payload_max_length(kMaxRequestBody);
  Route();
}

ExporterServer::~ExporterServer() { Stop(); }

int ExporterServer::Bind(const ListenAddress& address) {
  if (address.port == 0) return server_.bind_to_any_port(address.host);
  return server_.bind_to_port(address.host, address.port) ? address.port : -1;
}

void ExporterServer::Start() {
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

void ExporterServer::Stop() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void ExporterServer::Route() {
  server_.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
    const Scraper::Scrape scrape = scraper_.Run();
    response.set_content(RenderMetrics(*scrape.report, scrape.scrapes_total),
                         kMetricsContentType);
  });
  const auto serve = [this](PageReply (*page)(const LiveQuery::Answer&)) {
    return [this, page](const httplib::Request&, httplib::Response& response) {
      PageReply reply = page(*live_.Latest());
      response.status = reply.status;
      response.set_content(std::move(reply.body), reply.content_type);
    };
  };
  server_.Get("/", serve(&LivePage));
  server_.Get("/api/devices", serve(&DevicesJson));
  server_.Get("/-/healthy", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ovra-monitor export is healthy.\n", "text/plain; charset=utf-8");
  });
  server_.set_exception_handler(
      [](const httplib::Request& request, httplib::Response& response, std::exception_ptr error) {
        std::string what = "unknown error";
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        vog::Vogger::Log(vog::ERROR, kTag, __FILE__, __LINE__, "%s failed: %s",
                         request.path.c_str(), what.c_str());
        response.status = 500;
        response.set_content(what + "\n", "text/plain; charset=utf-8");
      });
}

}  // namespace ovra::monitor
