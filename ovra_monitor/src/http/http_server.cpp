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

HttpServer::HttpServer(HttpRoutes routes)
    : routes_(std::move(routes)),
      limits_(Limits()),
      workers_(kWorkers, kMaxWaitingRequests),
      users_(std::make_shared<const Users>()) {}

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
  daemon_ = StartDaemon(tls_);
  if (daemon_ == nullptr) {
    return Error{"cannot start the HTTP server on " + address.host + ":" +
                 std::to_string(socket->port)};
  }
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
    std::unique_ptr<HttpDaemon> started = StartDaemon(config.tls);
    if (started == nullptr) {
      return Error{"cannot restart the HTTP server with the new TLS settings"};
    }
    // Both serve the socket for a moment; the old one then closes its
    // connections, whose clients come back to the new one.
    std::swap(daemon_, started);
    tls_ = std::move(config.tls);
  }
  std::lock_guard<std::mutex> lock(mu_);
  users_ = std::make_shared<const Users>(std::move(config.users));
  return {};
}

void HttpServer::Stop() { daemon_.reset(); }

std::unique_ptr<HttpDaemon> HttpServer::StartDaemon(const std::optional<TlsSettings>& tls) {
  return HttpDaemon::Start(listen_fd_.get(), limits_, tls, workers_,
                           [this](const HttpRequest& request) { return Serve(request); });
}

HttpResponse HttpServer::Serve(const HttpRequest& request) const {
  std::shared_ptr<const Users> users;
  {
    std::lock_guard<std::mutex> lock(mu_);
    users = users_;
  }
  if (!users->empty()) {
    const std::optional<BasicCredentials>& given = request.credentials;
    if (!given || !UserMatches(*users, given->user, given->password)) return Unauthorized();
  }
  const auto route = routes_.find(request.path);
  if (route == routes_.end()) return MakeResponse(404, "not found\n");
  return route->second(request);
}

}  // namespace ovra::monitor
