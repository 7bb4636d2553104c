// One libmicrohttpd server on a listening socket: a single event loop thread
// holds every connection, each bounded in memory and in the time its request
// head may take; handlers run on lanes of workers while their connection is
// suspended, so a slow handler holds no other connection up, and a flood of
// one kind of request holds up no other kind.
//
// The event loop itself answers what needs no handler: methods other than
// GET and HEAD (405), requests with a body (413, the body unread and the
// connection closed), heads that two parsers could read differently (a
// second Content-Length or Host, a NUL byte in the target: 400), too many
// query parameters (414), a Host not allowed (421), a missing or untrusted
// client certificate (403), and a full lane (503). Past the connection limit, a new connection is closed as
// soon as it is accepted.
#ifndef OVRA_MONITOR_SRC_HTTP_HTTP_DAEMON_H_
#define OVRA_MONITOR_SRC_HTTP_HTTP_DAEMON_H_

#include <microhttpd.h>

#include <condition_variable>
#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/log_limiter.h"
#include "base/result.h"
#include "http/allowed_hosts.h"
#include "http/head_deadlines.h"
#include "http/http_lane.h"
#include "http/http_types.h"
#include "http/web_config.h"

namespace ovra::monitor {

struct HttpLimits {
  unsigned connections = 512;         // in all
  unsigned connections_per_address = 16;
  // A request head of up to about 16 KiB fits, with the buffers it shares.
  size_t connection_memory = 17 << 10;
  unsigned head_seconds = 10;           // to send a whole request head
  unsigned idle_seconds = 10;           // without a byte moving either way
  // More are refused before the library parses them: each takes a record
  // of the connection's memory, and a head full of them would take it all.
  size_t query_parameters = 64;
};

// How a request is served: in steps, each on a lane of workers.
struct HttpHandling {
  // The lane of a request's next step. Runs on the event loop and on the
  // workers, so it must not wait.
  std::function<HttpLane&(const HttpRequest&)> lane;
  // One step, on that lane: the answer, or nothing when the request goes on
  // to the lane that `lane` picks now (a password checked, for one).
  std::function<std::optional<HttpResponse>(const HttpRequest&)> serve;
};

class HttpDaemon {
 public:
  // Serves on a duplicate of `listen_fd` (a listening socket, non-blocking),
  // with TLS when `tls` is given; why the library cannot start, if it
  // cannot.
  // REQUIRES: the lanes that `handling` picks outlive the daemon.
  static Result<std::unique_ptr<HttpDaemon>> Start(int listen_fd, const HttpLimits& limits,
                                                   const std::optional<TlsSettings>& tls,
                                                   AllowedHosts allowed_hosts,
                                                   HttpHandling handling);
  // Refuses new requests, answers those still waiting in a lane 503, waits
  // for those a worker runs, closes every connection and the duplicate
  // socket.
  ~HttpDaemon();

  HttpDaemon(const HttpDaemon&) = delete;
  HttpDaemon& operator=(const HttpDaemon&) = delete;

 private:
  struct RequestState;
  // Only Start constructs: the object must not move once MHD holds it.
  struct StartKey {};

 public:
  HttpDaemon(StartKey, const HttpLimits& limits, const std::optional<TlsSettings>& tls,
             AllowedHosts allowed_hosts, HttpHandling handling);

 private:

  static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url,
                              const char* method, const char* version, const char* upload_data,
                              size_t* upload_data_size, void** request_state);
  static void* OnRequestTarget(void* self, const char* target, MHD_Connection* connection);
  static void OnCompleted(void* self, MHD_Connection* connection, void** request_state,
                          MHD_RequestTerminationCode code);
  static void OnConnection(void* self, MHD_Connection* connection, void** socket_context,
                           MHD_ConnectionNotificationCode code);
  // The library's printf-style message, `format` its own literal.
  static void OnLibraryMessage(void* self, const char* format, va_list arguments)
      __attribute__((format(printf, 2, 0)));
  static MHD_Result OnAccept(void* self, const sockaddr* address, socklen_t length);

  // The first call for a request, its head read: refuses at once what no
  // handler serves.
  MHD_Result Screen(MHD_Connection* connection, const char* method, const RequestState& state);
  // A refusal of the head's fields, or nothing.
  std::optional<HttpResponse> ScreenHeaders(MHD_Connection* connection) const;
  // An answer only a client with an acceptable certificate passes; else null.
  std::optional<HttpResponse> CheckClientCertificate(MHD_Connection* connection) const;
  bool Dispatch(MHD_Connection* connection, RequestState& state);
  // Queues the request's next step on its lane; false when the lane is full
  // (the answer then set to its 503).
  bool Push(MHD_Connection* connection, RequestState& state);
  // On a worker: runs one step, and hands the answer back to the event loop.
  void Step(MHD_Connection* connection, RequestState& state);
  // Hands `state`'s answer back and counts the request out.
  void Resume(MHD_Connection* connection);
  bool Stopping();

  const std::optional<TlsSettings> tls_;  // the daemon reads the PEM texts at start
  const AllowedHosts allowed_hosts_;
  const size_t max_query_parameters_;
  const HttpHandling handling_;
  HeadDeadlines deadlines_;
  const unsigned max_connections_;
  unsigned connections_ = 0;  // open; only the event loop counts them
  // Lines that peers cause, each reason at a bounded rate.
  LogLimiter handler_failures_;
  LogLimiter library_messages_;

  std::mutex mu_;
  std::condition_variable idle_;
  int in_flight_ = 0;  // requests handed to the workers and not yet resumed
  bool stopping_ = false;
  bool started_ = false;     // Start returned
  std::string start_error_;  // the library's last message before then

  MHD_Daemon* daemon_ = nullptr;  // last: stopped first
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_HTTP_DAEMON_H_
