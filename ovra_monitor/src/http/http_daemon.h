// One libmicrohttpd server on a listening socket: a single event loop thread
// holds every connection, each bounded in memory and in the time its request
// head may take; handlers run on the worker queue while their connection is
// suspended, so a slow handler holds no other connection up.
//
// The event loop itself answers what needs no handler: methods other than
// GET and HEAD (405), requests with a body (413, the body unread and the
// connection closed), a missing or untrusted client certificate (403), and a
// full worker queue (503).
#ifndef OVRA_MONITOR_SRC_HTTP_HTTP_DAEMON_H_
#define OVRA_MONITOR_SRC_HTTP_HTTP_DAEMON_H_

#include <microhttpd.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/bounded_task_queue.h"
#include "http/head_deadlines.h"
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
};

class HttpDaemon {
 public:
  // Runs on a worker thread.
  using Serve = std::function<HttpResponse(const HttpRequest&)>;

  // Serves on a duplicate of `listen_fd` (a listening socket, non-blocking),
  // with TLS when `tls` is given. Returns null when the library cannot start.
  // REQUIRES: `workers` outlives the daemon.
  static std::unique_ptr<HttpDaemon> Start(int listen_fd, const HttpLimits& limits,
                                           const std::optional<TlsSettings>& tls,
                                           BoundedTaskQueue& workers, Serve serve);
  // Refuses new requests, waits for those on the workers, closes every
  // connection and the duplicate socket.
  ~HttpDaemon();

  HttpDaemon(const HttpDaemon&) = delete;
  HttpDaemon& operator=(const HttpDaemon&) = delete;

 private:
  struct RequestState;
  // Only Start constructs: the object must not move once MHD holds it.
  struct StartKey {};

 public:
  HttpDaemon(StartKey, const HttpLimits& limits, const std::optional<TlsSettings>& tls,
             BoundedTaskQueue& workers, Serve serve);

 private:

  static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url,
                              const char* method, const char* version, const char* upload_data,
                              size_t* upload_data_size, void** request_state);
  static void OnCompleted(void* self, MHD_Connection* connection, void** request_state,
                          MHD_RequestTerminationCode code);
  static void OnConnection(void* self, MHD_Connection* connection, void** socket_context,
                           MHD_ConnectionNotificationCode code);

  // The first call for a request, its head read: refuses at once what no
  // handler serves.
  MHD_Result Screen(MHD_Connection* connection, const char* method);
  // An answer only a client with an acceptable certificate passes; else null.
  std::optional<HttpResponse> CheckClientCertificate(MHD_Connection* connection) const;
  bool Dispatch(MHD_Connection* connection, RequestState& state);

  const std::optional<TlsSettings> tls_;  // the daemon reads the PEM texts at start
  BoundedTaskQueue& workers_;
  const Serve serve_;
  HeadDeadlines deadlines_;

  std::mutex mu_;
  std::condition_variable idle_;
  int in_flight_ = 0;  // requests handed to the workers and not yet resumed
  bool stopping_ = false;

  MHD_Daemon* daemon_ = nullptr;  // last: stopped first
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_HTTP_DAEMON_H_
