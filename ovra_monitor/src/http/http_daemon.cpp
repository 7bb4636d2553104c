#include "http/http_daemon.h"

#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "base/log_limiter.h"
#include "base/untrusted_text.h"
#include "http/basic_auth.h"
#include "logger/vog.h"

namespace ovra::monitor {
namespace {

constexpr char kTag[] = "ovra.monitor.export.http";
// TLS 1.2 and 1.3 only, as the field's exporters serve by default.
constexpr char kTls12Priorities[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";
constexpr char kTls13Priorities[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3";

// Connections the library takes beyond the daemon's own limit, which it
// closes at once; see Start.
constexpr unsigned kConnectionSlack = 8;
// A request is handed on from lane to lane at most this often.
constexpr int kMaxSteps = 2;

using ResponseHandle = std::unique_ptr<MHD_Response, decltype(&MHD_destroy_response)>;

// On every answer, errors and 401 included: a browser runs nothing from
// elsewhere on the live page, guesses no type, frames nothing and keeps no
// copy of the devices' data or of an answer meant for another user.
constexpr std::pair<const char*, const char*> kSecurityHeaders[] = {
    {"Content-Security-Policy", "default-src 'self'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {MHD_HTTP_HEADER_CACHE_CONTROL, "no-store"},
};

MHD_Result Queue(MHD_Connection* connection, const HttpResponse& answer, bool close) {
  // MHD only reads the body: it copies it before this returns.
  const ResponseHandle response(
      MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                      MHD_RESPMEM_MUST_COPY),
      &MHD_destroy_response);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE,
                          answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) {
    MHD_add_response_header(response.get(), name.c_str(), value.c_str());
  }
  for (const auto& [name, value] : kSecurityHeaders) {
    MHD_add_response_header(response.get(), name, value);
  }
  if (close) MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONNECTION, "close");
  return MHD_queue_response(connection, static_cast<unsigned>(answer.status), response.get());
}

// The most of a path a peer sent that one log line repeats.
constexpr size_t kLoggedPathBytes = 200;

MHD_Result CollectQuery(void* request, MHD_ValueKind, const char* key, const char* value) {
  static_cast<HttpRequest*>(request)->query.emplace(key, value == nullptr ? "" : value);
  return MHD_YES;
}

MHD_Result CollectHeader(void* request, MHD_ValueKind, const char* key, const char* value) {
  std::string name = key;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static_cast<HttpRequest*>(request)->headers.emplace(std::move(name),
                                                      value == nullptr ? "" : value);
  return MHD_YES;
}

bool HasBody(MHD_Connection* connection) {
  const char* length =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  const char* encoding = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                     MHD_HTTP_HEADER_TRANSFER_ENCODING);
  return encoding != nullptr || (length != nullptr && std::string_view(length) != "0");
}

// Why the request target as sent, before any decoding, is refused: a NUL
// byte, which would cut the decoded path short (`/metrics%00.html` read as
// `/metrics`), or more than `max_parameters` query parameters. Nothing
// when it is served.
std::optional<HttpResponse> RefusedTarget(std::string_view target, size_t max_parameters) {
  if (target.find("%00") != std::string_view::npos) {
    return MakeResponse(MHD_HTTP_BAD_REQUEST, "the request target holds a NUL byte\n");
  }
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  const std::string_view query = target.substr(question + 1);
  // As many as the library would parse, empty ones included.
  const size_t parameters = static_cast<size_t>(std::count(query.begin(), query.end(), '&')) + 1;
  if (parameters <= max_parameters) return std::nullopt;
  return MakeResponse(MHD_HTTP_URI_TOO_LONG,
                      "more than " + std::to_string(max_parameters) + " query parameters\n");
}

// How often the head gave the fields that must come at most once.
struct SingleFields {
  int content_length = 0;
  int host = 0;
};

MHD_Result CountSingleFields(void* fields, MHD_ValueKind, const char* key, const char*) {
  auto* counts = static_cast<SingleFields*>(fields);
  if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) ++counts->content_length;
  if (strcasecmp(key, MHD_HTTP_HEADER_HOST) == 0) ++counts->host;
  return MHD_YES;
}

// Whether descriptors `a` and `b` are open on the same file.
bool SameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// 503 with a one-line `reason`.
HttpResponse Unavailable(const std::string& reason) {
  HttpResponse busy = MakeResponse(MHD_HTTP_SERVICE_UNAVAILABLE, reason + "\n");
  busy.headers.emplace_back(MHD_HTTP_HEADER_RETRY_AFTER, "1");
  return busy;
}

std::optional<HttpResponse> RunHandler(
    const std::function<std::optional<HttpResponse>(const HttpRequest&)>& serve,
    const HttpRequest& request, LogLimiter& log) {
  try {
    return serve(request);
  } catch (const std::exception& e) {
    const std::string path =
        PrintableText(std::string_view(request.path).substr(0, kLoggedPathBytes));
    log.Log(vog::ERROR, __FILE__, __LINE__, "%s failed: %s", path.c_str(),
            PrintableText(e.what()).c_str());
    return MakeResponse(MHD_HTTP_INTERNAL_SERVER_ERROR, std::string(e.what()) + "\n");
  }
}

}  // namespace

// What MHD keeps for a request between the calls of OnRequest.
struct HttpDaemon::RequestState {
  std::optional<HttpResponse> refused_target;  // see RefusedTarget
  bool screened = false;
  HttpRequest request;
  bool dispatched = false;
  int steps = 0;  // handed on to another lane
  std::optional<HttpResponse> response;  // set by the worker before it resumes
};

Result<std::unique_ptr<HttpDaemon>> HttpDaemon::Start(int listen_fd, const HttpLimits& limits,
                                                      const std::optional<TlsSettings>& tls,
                                                      AllowedHosts allowed_hosts,
                                                      HttpHandling handling) {
  auto server = std::make_unique<HttpDaemon>(StartKey{}, limits, tls, std::move(allowed_hosts),
                                             std::move(handling));
  // The library owns the duplicate once it started.
  const int own_fd = fcntl(listen_fd, F_DUPFD_CLOEXEC, 0);
  if (own_fd < 0) {
    return Error{std::string("cannot duplicate the listening socket: ") + std::strerror(errno)};
  }
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_LISTEN_SOCKET, own_fd, nullptr},
      // Above the daemon's own count, which closes connections past the
      // limit as soon as they are accepted: at its own limit the library
      // would stop accepting, and they would wait in the kernel's backlog.
      {MHD_OPTION_CONNECTION_LIMIT, limits.connections + kConnectionSlack, nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connections_per_address, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits.connection_memory),
       nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_seconds, nullptr},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&HttpDaemon::OnRequestTarget),
       server.get()},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&HttpDaemon::OnCompleted),
       server.get()},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&HttpDaemon::OnConnection),
       server.get()},
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&HttpDaemon::OnLibraryMessage),
       server.get()},
  };
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  const std::optional<TlsSettings>& kept = server->tls_;
  if (kept) {
    flags |= MHD_USE_TLS;
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(kept->cert_pem.c_str())});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(kept->key_pem.c_str())});
    options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0,
                       const_cast<char*>(kept->tls13_only ? kTls13Priorities : kTls12Priorities)});
    if (!kept->client_ca_pem.empty()) {
      options.push_back(
          {MHD_OPTION_HTTPS_MEM_TRUST, 0, const_cast<char*>(kept->client_ca_pem.c_str())});
    }
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  server->daemon_ =
      MHD_start_daemon(flags, 0, &HttpDaemon::OnAccept, server.get(), &HttpDaemon::OnRequest,
                       server.get(), MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
  std::lock_guard<std::mutex> lock(server->mu_);
  server->started_ = true;
  if (server->daemon_ == nullptr) {
    // The library closes the duplicate on some of its failures (bad TLS
    // settings) and not on others (no descriptor left for its own use).
    // Closed here while it still is the listening socket: nobody else
    // duplicates that, so a number taken again meanwhile is another file.
    if (SameFile(own_fd, listen_fd)) close(own_fd);
    return Error{server->start_error_.empty() ? std::string("the HTTP library cannot start")
                                              : server->start_error_};
  }
  return server;
}

HttpDaemon::HttpDaemon(StartKey, const HttpLimits& limits, const std::optional<TlsSettings>& tls,
                       AllowedHosts allowed_hosts, HttpHandling handling)
    : tls_(tls),
      allowed_hosts_(std::move(allowed_hosts)),
      max_query_parameters_(limits.query_parameters),
      handling_(std::move(handling)),
      deadlines_(std::chrono::seconds(limits.head_seconds)),
      max_connections_(limits.connections),
      handler_failures_(kTag, "failed requests"),
      library_messages_(kTag, "messages of the HTTP library") {}

HttpDaemon::~HttpDaemon() {
  {
    std::unique_lock<std::mutex> lock(mu_);
    stopping_ = true;
    // A worker resumes its connection before it counts itself out, so no
    // connection is left suspended, and none is resumed after MHD is gone.
    // Steps still waiting in a lane see stopping_ and answer 503 at once.
    idle_.wait(lock, [this] { return in_flight_ == 0; });
  }
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  // The counts of lines left out of floods that ended.
  handler_failures_.Flush();
  library_messages_.Flush();
}

MHD_Result HttpDaemon::OnRequest(void* self, MHD_Connection* connection, const char* url,
                                 const char* method, const char*, const char*,
                                 size_t* upload_data_size, void** request_state) {
  auto* server = static_cast<HttpDaemon*>(self);
  // Made by OnRequestTarget for every request line the library parsed;
  // here should the library ever call without it.
  if (*request_state == nullptr) *request_state = std::make_unique<RequestState>().release();
  auto& state = *static_cast<RequestState*>(*request_state);
  if (!state.screened) {
    state.screened = true;
    return server->Screen(connection, method, state);
  }
  // Screen refused any body; bytes of one that still arrive are dropped.
  *upload_data_size = 0;
  if (state.response) return Queue(connection, *state.response, /*close=*/false);
  if (state.dispatched) return MHD_YES;
  // The request is whole: an answer queued from here on keeps the
  // connection open for the next one.
  state.dispatched = true;
  state.request.method = method;
  state.request.path = url;
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CollectQuery, &state.request);
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectHeader, &state.request);
  if (const std::string* authorization = state.request.Header("authorization")) {
    state.request.credentials = ParseBasicAuthorization(*authorization);
  }
  if (server->Dispatch(connection, state)) return MHD_YES;
  return Queue(connection, Unavailable("the server is stopping"), /*close=*/true);
}

MHD_Result HttpDaemon::Screen(MHD_Connection* connection, const char* method,
                              const RequestState& state) {
  deadlines_.HeadArrived(connection);
  // An answer queued now, before MHD has read the rest of the request,
  // closes the connection: right for a body that is never read.
  const std::string_view verb = method;
  if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
    HttpResponse refused =
        MakeResponse(MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD are served\n");
    refused.headers.emplace_back(MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return Queue(connection, refused, /*close=*/true);
  }
  if (state.refused_target) return Queue(connection, *state.refused_target, /*close=*/true);
  if (std::optional<HttpResponse> refused = ScreenHeaders(connection)) {
    return Queue(connection, *refused, /*close=*/true);
  }
  if (HasBody(connection)) {
    return Queue(connection,
                 MakeResponse(MHD_HTTP_CONTENT_TOO_LARGE, "requests carry no body here\n"),
                 /*close=*/true);
  }
  if (std::optional<HttpResponse> refused = CheckClientCertificate(connection)) {
    return Queue(connection, *refused, /*close=*/true);
  }
  return MHD_YES;
}

std::optional<HttpResponse> HttpDaemon::ScreenHeaders(MHD_Connection* connection) const {
  SingleFields fields;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountSingleFields, &fields);
  // The library reads the first of each; a proxy in front may read the
  // last, and serve what follows the body it counted as another request.
  // (A first Content-Length that is no number never gets here: the
  // library answers it 400 itself, before the handler is called.)
  if (fields.content_length > 1) {
    return MakeResponse(MHD_HTTP_BAD_REQUEST, "more than one Content-Length\n");
  }
  if (fields.host > 1) return MakeResponse(MHD_HTTP_BAD_REQUEST, "more than one Host\n");
  if (!allowed_hosts_.Allows(
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST))) {
    return MakeResponse(MHD_HTTP_MISDIRECTED_REQUEST,
                        "this host is not one of --web.allowed-hosts\n");
  }
  return std::nullopt;
}

bool HttpDaemon::Dispatch(MHD_Connection* connection, RequestState& state) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return false;
    ++in_flight_;
  }
  // Suspended first, so that the worker never resumes a running connection.
  MHD_suspend_connection(connection);
  if (Push(connection, state)) return true;
  Resume(connection);
  return true;
}

bool HttpDaemon::Push(MHD_Connection* connection, RequestState& state) {
  HttpLane& lane = handling_.lane(state.request);
  if (lane.workers().TryPush([this, connection, &state] { Step(connection, state); })) {
    return true;
  }
  state.response = Unavailable(lane.busy());
  return false;
}

void HttpDaemon::Step(MHD_Connection* connection, RequestState& state) {
  if (Stopping()) {
    state.response = Unavailable("the server is stopping");
  } else if (std::optional<HttpResponse> answer = RunHandler(handling_.serve, state.request, handler_failures_)) {
    state.response = std::move(answer);
  } else if (++state.steps > kMaxSteps) {
    state.response = MakeResponse(MHD_HTTP_INTERNAL_SERVER_ERROR, "the request went nowhere\n");
  } else if (Push(connection, state)) {
    return;  // the next step resumes it
  }
  Resume(connection);
}

void HttpDaemon::Resume(MHD_Connection* connection) {
  MHD_resume_connection(connection);
  // Notified under the lock: the destructor may free idle_ once it sees
  // the count at zero.
  std::lock_guard<std::mutex> lock(mu_);
  --in_flight_;
  idle_.notify_all();
}

bool HttpDaemon::Stopping() {
  std::lock_guard<std::mutex> lock(mu_);
  return stopping_;
}

std::optional<HttpResponse> HttpDaemon::CheckClientCertificate(MHD_Connection* connection) const {
  if (!tls_ || tls_->client_auth == ClientAuth::kNone) return std::nullopt;
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  if (info == nullptr) return MakeResponse(MHD_HTTP_FORBIDDEN, "no TLS session\n");
  const auto session = static_cast<gnutls_session_t>(info->tls_session);
  unsigned count = 0;
  if (gnutls_certificate_get_peers(session, &count) == nullptr || count == 0) {
    if (tls_->client_auth == ClientAuth::kVerifyIfGiven) return std::nullopt;
    return MakeResponse(MHD_HTTP_FORBIDDEN, "a client certificate is required\n");
  }
  unsigned status = 0;
  if (gnutls_certificate_verify_peers2(session, &status) < 0 || status != 0) {
    return MakeResponse(MHD_HTTP_FORBIDDEN, "the client certificate is not trusted\n");
  }
  return std::nullopt;
}

// The request target as the client sent it, before the library decodes it
// or parses its query; what it returns is the request's state from here on.
void* HttpDaemon::OnRequestTarget(void* self, const char* target, MHD_Connection*) {
  const auto* server = static_cast<const HttpDaemon*>(self);
  auto state = std::make_unique<RequestState>();
  state->refused_target = RefusedTarget(target, server->max_query_parameters_);
  if (state->refused_target) {
    // The library parses the query from the byte after the '?' to the end
    // of this text, in place in its own read buffer, once this returns: a
    // record of the connection's memory for each parameter, 64 bytes for
    // as little as one byte of target ("&&&"), so any memory limit runs out
    // within a target that fits it. With the records gone it queues its
    // 431, then goes on to the headers as if the line had been parsed: the
    // answer is never sent, and the connection waits for its time-out. No
    // option or callback stops that parse (the unescape callback cannot
    // refuse a parameter), so the text is ended at the '?' here: the
    // library parses none, and Screen answers the refusal. The bytes
    // written are the target's own, which the library cuts up in place.
    if (char* question = const_cast<char*>(std::strchr(target, '?'))) question[1] = '\0';
  }
  // MHD holds it from here; OnCompleted takes it back.
  return state.release();
}

void HttpDaemon::OnCompleted(void* self, MHD_Connection* connection, void** request_state,
                             MHD_RequestTerminationCode) {
  const std::unique_ptr<RequestState> state(static_cast<RequestState*>(*request_state));
  *request_state = nullptr;
  static_cast<HttpDaemon*>(self)->deadlines_.Answered(connection);
}

void HttpDaemon::OnLibraryMessage(void* self, const char* format, va_list arguments) {
  char message[512];
  std::vsnprintf(message, sizeof(message), format, arguments);
  std::string_view line = message;
  while (!line.empty() && (line.back() == '\n' || line.back() == '.')) line.remove_suffix(1);
  std::string text = PrintableText(line);
  auto* server = static_cast<HttpDaemon*>(self);
  std::lock_guard<std::mutex> lock(server->mu_);
  // While starting, the last message is why it failed. Later ones are about
  // peers, which cause them at will: the debug level only, rate-limited.
  if (!server->started_) {
    server->start_error_ = std::move(text);
    return;
  }
  server->library_messages_.Log(vog::DEBUG, __FILE__, __LINE__, "%s", text.c_str());
}

MHD_Result HttpDaemon::OnAccept(void* self, const sockaddr*, socklen_t) {
  const auto* server = static_cast<HttpDaemon*>(self);
  return server->connections_ < server->max_connections_ ? MHD_YES : MHD_NO;
}

void HttpDaemon::OnConnection(void* self, MHD_Connection* connection, void**,
                              MHD_ConnectionNotificationCode code) {
  auto* server = static_cast<HttpDaemon*>(self);
  HeadDeadlines& deadlines = server->deadlines_;
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    --server->connections_;
    deadlines.Closed(connection);
    return;
  }
  ++server->connections_;
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info != nullptr) deadlines.Opened(connection, info->connect_fd);
}

}  // namespace ovra::monitor
