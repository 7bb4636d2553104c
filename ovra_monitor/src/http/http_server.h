// The exporter's HTTP server for untrusted networks: a route table of plain
// handlers behind libmicrohttpd, with the web configuration's TLS and
// passwords. Every peer is bounded: connections in all and per address,
// memory per connection, the time to send a request head, the requests
// waiting for a worker. Requests run on lanes of workers: paths may have a
// lane of their own, and password checks have theirs, so that a flood of
// wrong passwords or of slow requests on one path holds up no other path
// for a client whose password was right.
#ifndef OVRA_MONITOR_SRC_HTTP_HTTP_SERVER_H_
#define OVRA_MONITOR_SRC_HTTP_HTTP_SERVER_H_

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "http/allowed_hosts.h"
#include "http/http_daemon.h"
#include "http/http_lane.h"
#include "http/http_types.h"
#include "http/listen_address.h"
#include "http/verified_credentials.h"
#include "http/web_config.h"

namespace ovra::monitor {

// Paths served on a lane of their own.
struct HttpLaneSpec {
  std::vector<std::string> paths;
  HttpLaneSize size;
};

class HttpServer {
 public:
  // Paths in none of `own_lanes` share the server's general lane. Requests
  // naming a host that `allowed_hosts` does not hold are answered 421.
  explicit HttpServer(HttpRoutes routes, const std::vector<HttpLaneSpec>& own_lanes = {},
                      AllowedHosts allowed_hosts = {});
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

  // The lane of `request`'s next step: the password checks' until its
  // credentials passed, then its path's.
  HttpLane& LaneFor(const HttpRequest& request);
  // One step: the password check, or the route.
  std::optional<HttpResponse> Serve(const HttpRequest& request);
  bool Verified(const Users& users, const HttpRequest& request) const;
  Result<std::unique_ptr<HttpDaemon>> StartDaemon(const std::optional<TlsSettings>& tls);

  const HttpRoutes routes_;
  const HttpLimits limits_;
  const AllowedHosts allowed_hosts_;
  UniqueFd listen_fd_;
  // The lanes outlive daemon_, which waits for their tasks.
  HttpLane general_;
  HttpLane passwords_;
  std::vector<std::unique_ptr<HttpLane>> own_lanes_;
  std::map<std::string, HttpLane*, std::less<>> lane_of_path_;

  mutable std::mutex mu_;
  std::shared_ptr<const Users> users_;  // empty: no password asked
  VerifiedCredentials verified_;        // passed a check against users_

  std::optional<TlsSettings> tls_;
  std::unique_ptr<HttpDaemon> daemon_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_HTTP_SERVER_H_
