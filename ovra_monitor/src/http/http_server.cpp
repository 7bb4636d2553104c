#include "http/http_server.h"

#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "http/listen_socket.h"
#include "http/password_hash.h"

namespace ovra::monitor {
namespace {

// Handlers wait for devices; a few threads serve many scrapers, as scrapes
// arriving together share one round of queries. Requests beyond these wait
// in a short queue, then get 503.
constexpr size_t kWorkers = 4;
constexpr size_t kMaxWaitingRequests = 64;
// A bcrypt round takes a thread for tens of milliseconds (a second at the
// highest cost taken): checks beyond these get 503 rather than a long wait.
constexpr size_t kPasswordCheckers = 2;
constexpr size_t kMaxWaitingChecks = 16;
// Credentials that passed, kept so that a client's next requests need no
// check: as many as a fleet's scrapers and browsers.
constexpr size_t kVerifiedCredentials = 64;
constexpr unsigned kMaxConnections = 512;

// At most half the descriptors for connections: the devices' connections
// and the process itself need the rest.
HttpLimits Limits() {
  HttpLimits limits;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    limits.connections = static_cast<unsigned>(
        std::min<rlim_t>(kMaxConnections, std::max<rlim_t>(files.rlim_cur / 2, 16)));
  }
  return limits;
}

// What serving with `next` instead of `tls` and `users` would turn off, in
// words for the log ("turn off TLS and remove every user"); empty when it
// lowers nothing. A file emptied or cut short by mistake reads as such a
// configuration, and would go on serving in the clear or to anyone.
std::string Lowered(const std::optional<TlsSettings>& tls,
                    const std::map<std::string, std::string>& users, const WebConfig& next) {
  std::vector<std::string> dropped;
  if (tls && !next.tls) {
    dropped.push_back("turn off TLS");
  } else if (tls && tls->client_auth == ClientAuth::kRequireAndVerify &&
             next.tls->client_auth != ClientAuth::kRequireAndVerify) {
    dropped.push_back("stop requiring client certificates");
  }
  if (!users.empty() && next.users.empty()) dropped.push_back("remove every user");
  std::string words;
  for (const std::string& one : dropped) words += (words.empty() ? "" : " and ") + one;
  return words;
}

HttpResponse Unauthorized() {
  HttpResponse response = MakeResponse(401, "a user name and password are required\n");
  response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"ovra-monitor\"");
  return response;
}

}  // namespace

HttpServer::HttpServer(HttpRoutes routes, const std::vector<HttpLaneSpec>& own_lanes,
                       AllowedHosts allowed_hosts)
    : routes_(std::move(routes)),
      limits_(Limits()),
      allowed_hosts_(std::move(allowed_hosts)),
      general_({kWorkers, kMaxWaitingRequests, "busy, try again"}),
      passwords_({kPasswordCheckers, kMaxWaitingChecks, "too many password checks at once"}),
      users_(std::make_shared<const Users>()),
      verified_(kVerifiedCredentials) {
  for (const HttpLaneSpec& spec : own_lanes) {
    own_lanes_.push_back(std::make_unique<HttpLane>(spec.size));
    for (const std::string& path : spec.paths) lane_of_path_[path] = own_lanes_.back().get();
  }
}

HttpServer::~HttpServer() { Stop(); }

Result<int> HttpServer::Listen(const ListenAddress& address, WebConfig config) {
  Result<ListenSocket> socket = OpenListenSocket(address);
  if (!socket.ok()) return Error{socket.error()};
  listen_fd_ = std::move(socket->fd);
  {
    std::lock_guard<std::mutex> lock(mu_);
    users_ = std::make_shared<const Users>(std::move(config.users));
  }
  tls_ = std::move(config.tls);
  Result<std::unique_ptr<HttpDaemon>> started = StartDaemon(tls_);
  if (!started.ok()) {
    return Error{"cannot start the HTTP server on " + address.host + ":" +
                 std::to_string(socket->port) + ": " + started.error()};
  }
  daemon_ = std::move(started).value();
  return socket->port;
}

Result<void> HttpServer::Reconfigure(WebConfig config) {
  std::shared_ptr<const Users> users;
  {
    std::lock_guard<std::mutex> lock(mu_);
    users = users_;
  }
  if (const std::string lowered = Lowered(tls_, *users, config); !lowered.empty()) {
    return Error{"it would " + lowered + " (lowering protection takes a restart)"};
  }
  if (config.tls != tls_) {
    Result<std::unique_ptr<HttpDaemon>> started = StartDaemon(config.tls);
    if (!started.ok()) {
      return Error{"cannot restart the HTTP server with the new TLS settings: " +
                   started.error()};
    }
    // Both serve the socket for a moment; the old one then closes its
    // connections, whose clients come back to the new one.
    std::swap(daemon_, *started);
    tls_ = std::move(config.tls);
  }
  std::lock_guard<std::mutex> lock(mu_);
  users_ = std::make_shared<const Users>(std::move(config.users));
  verified_.Clear();
  return {};
}

void HttpServer::Stop() { daemon_.reset(); }

Result<std::unique_ptr<HttpDaemon>> HttpServer::StartDaemon(
    const std::optional<TlsSettings>& tls) {
  HttpHandling handling;
  handling.lane = [this](const HttpRequest& request) -> HttpLane& { return LaneFor(request); };
  handling.serve = [this](const HttpRequest& request) { return Serve(request); };
  return HttpDaemon::Start(listen_fd_.get(), limits_, tls, allowed_hosts_, std::move(handling));
}

bool HttpServer::Verified(const Users& users, const HttpRequest& request) const {
  return users.empty() || (request.credentials && verified_.Contains(*request.credentials));
}

HttpLane& HttpServer::LaneFor(const HttpRequest& request) {
  std::shared_ptr<const Users> users;
  {
    std::lock_guard<std::mutex> lock(mu_);
    users = users_;
  }
  if (!Verified(*users, request)) return passwords_;
  const auto own = lane_of_path_.find(request.path);
  return own == lane_of_path_.end() ? general_ : *own->second;
}

std::optional<HttpResponse> HttpServer::Serve(const HttpRequest& request) {
  std::shared_ptr<const Users> users;
  {
    std::lock_guard<std::mutex> lock(mu_);
    users = users_;
  }
  if (!Verified(*users, request)) {
    const std::optional<BasicCredentials>& given = request.credentials;
    if (!given || !UserMatches(*users, given->user, given->password)) return Unauthorized();
    std::lock_guard<std::mutex> lock(mu_);
    // Not when the users changed meanwhile: the check was against the old.
    if (users_ == users) verified_.Add(*given);
    return std::nullopt;  // on to the path's lane
  }
  const auto route = routes_.find(request.path);
  if (route == routes_.end()) return MakeResponse(404, "not found\n");
  return route->second(request);
}

}  // namespace ovra::monitor
