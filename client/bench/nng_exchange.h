// The transport's floor: one monitoring exchange with a device straight over
// nng, with none of the messaging library's work around it.
#ifndef CLIENT_BENCH_NNG_EXCHANGE_H_
#define CLIENT_BENCH_NNG_EXCHANGE_H_

#include <nng/nng.h>

#include <cstdint>
#include <string>

namespace monitor_client::bench {

// A req0 socket dialed to a device's request port; closed on destruction.
class NngRequester {
 public:
  // Dials synchronously; throws std::runtime_error when the device cannot be
  // reached.
  explicit NngRequester(const std::string& url);
  ~NngRequester();
  NngRequester(const NngRequester&) = delete;
  NngRequester& operator=(const NngRequester&) = delete;

  // Sends `payload` on the monitoring query's route and returns
  // the reply's payload. Throws std::runtime_error on a transport failure or
  // a refused request.
  std::string Exchange(const std::string& payload);

 private:
  nng_socket socket_ = NNG_SOCKET_INITIALIZER;
  uint32_t last_request_id_ = 0;
};

}  // namespace monitor_client::bench

#endif  // CLIENT_BENCH_NNG_EXCHANGE_H_
