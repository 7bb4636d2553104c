// The exporter's HTTP server for untrusted networks: a route table of plain
// handlers behind libmicrohttpd, with the web configuration's TLS and
// passwords. Every peer is bounded: connections in all and per address,
// memory per connection, the time to send a request head, the requests
// waiting for a worker.
#ifndef OVRA_MONITOR_SRC_HTTP_HTTP_SERVER_H_
#define OVRA_MONITOR_SRC_HTTP_HTTP_SERVER_H_

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/unique_fd.h"
#include "http/bounded_task_queue.h"
#include "http/http_daemon.h"
#include "http/http_types.h"
#include "http/listen_address.h"
#include "http/web_config.h"

namespace ovra::monitor {

class HttpServer {
 public:
  explicit HttpServer(HttpRoutes routes);
  // Stops serving, if it still does.
  ~HttpServer();

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds `address` and serves with `config` on a thread of its own; the
  // port bound (the free one chosen for port 0).
  // REQUIRES: called once.
  Result<int> Listen(const ListenAddress& address, WebConfig config);

  // Takes `config` for the requests that follow. A change of TLS settings
  // restarts the server on the same socket (closing the open connections);
  // when that fails, the old settings stay. A `config` that would turn off
  // TLS, stop requiring client certificates or remove every user is refused
  // and the old settings stay: lowering protection takes a restart.
  Result<void> Reconfigure(WebConfig config);

  // Closes every connection once the requests in the workers are answered.
  void Stop();

 private:
  using Users = std::map<std::string, std::string>;

  HttpResponse Serve(const HttpRequest& request) const;
  std::unique_ptr<HttpDaemon> StartDaemon(const std::optional<TlsSettings>& tls);

  const HttpRoutes routes_;
  const HttpLimits limits_;
  UniqueFd listen_fd_;
  BoundedTaskQueue workers_;  // outlives daemon_, which waits for its tasks

  mutable std::mutex mu_;
  std::shared_ptr<const Users> users_;  // empty: no password asked

  std::optional<TlsSettings> tls_;
  std::unique_ptr<HttpDaemon> daemon_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_HTTP_SERVER_H_
