// Serves request/reply exchanges on a listening nng socket: a few worker
// threads, each with its own context, take requests and send back what the
// handler answers. A slow request holds up one worker, not the others.

#ifndef OVRA_DEVICE_SRC_REP_SERVER_H_
#define OVRA_DEVICE_SRC_REP_SERVER_H_

#include <nng/nng.h>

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
  // Closes the socket and joins the workers; requests in progress are dropped.
  ~RepServer();

 private:
  void Work(nng_ctx ctx, nng_aio* aio);

  nng_socket socket_;
  Handler handler_;
  std::vector<std::thread> workers_;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_REP_SERVER_H_
