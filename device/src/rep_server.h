// Serves request/reply exchanges on a listening nng socket: a few worker
// threads, each with its own context, take requests and send back what the
// handler answers. A slow request holds up one worker, not the others.
//
// A reply waits for the peer's earlier replies to leave. A peer that stops
// taking its replies (for instance one that pipelines requests and never
// reads) would so hold every worker: a reply that cannot be sent within the
// reply time-out is dropped and that peer's connection closed.

#ifndef OVRA_DEVICE_SRC_REP_SERVER_H_
#define OVRA_DEVICE_SRC_REP_SERVER_H_

#include <nng/nng.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "peer_guard.h"

namespace ovra_device {

struct RepServerOptions {
  int workers = 4;
  std::chrono::milliseconds reply_timeout{1000};
};

class RepServer {
 public:
  // Request bytes in, reply bytes out. Runs on several threads at once.
  using Handler = std::function<std::string(std::string_view request)>;

  // Listens on `url` and starts the workers; nng's error code on failure.
  // `guard` counts the connections and must outlive the server.
  static int Start(const std::string& url, Handler handler, const RepServerOptions& options,
                   PeerGuard& guard, std::unique_ptr<RepServer>* out);

  RepServer(nng_socket socket, Handler handler, const RepServerOptions& options,
            PeerGuard& guard);
  RepServer(const RepServer&) = delete;
  RepServer& operator=(const RepServer&) = delete;
  // Stops and joins the workers (requests in progress get no reply), then
  // closes the socket without waiting: nng 1.5.2 can hang for good closing a
  // connection that is receiving at that moment.
  ~RepServer();

 private:
  struct Worker {
    nng_ctx ctx = NNG_CTX_INITIALIZER;
    nng_aio* aio = nullptr;
    std::thread thread;
  };
  void Work(Worker& worker);
  // Sends `reply` back on the worker's context; takes the message.
  void SendReply(Worker& worker, nng_msg* reply);

  nng_socket socket_;
  Handler handler_;
  const nng_duration reply_timeout_ms_;
  PeerGuard& guard_;
  std::atomic<bool> stopping_{false};
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_REP_SERVER_H_
