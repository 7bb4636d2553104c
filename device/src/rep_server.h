// Serves request/reply exchanges on a listening nng socket: a few worker
// threads, each with its own context, take requests and send back what the
// handler answers. A slow request holds up one worker, not the others.

#ifndef OVRA_DEVICE_SRC_REP_SERVER_H_
#define OVRA_DEVICE_SRC_REP_SERVER_H_

#include <nng/nng.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ovra_device {

class RepServer {
 public:
  // Request bytes in, reply bytes out. Runs on several threads at once.
  using Handler = std::function<std::string(std::string_view request)>;

  static constexpr int kDefaultWorkers = 4;

  // Listens on `url` and starts the workers; nng's error code on failure.
  static int Start(const std::string& url, Handler handler, int workers,
                   std::unique_ptr<RepServer>* out);

  RepServer(nng_socket socket, Handler handler);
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

  nng_socket socket_;
  Handler handler_;
  std::atomic<bool> stopping_{false};
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_REP_SERVER_H_
