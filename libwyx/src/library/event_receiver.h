// A thread that receives the events a device pushes (publications, router
// events) on a subscriber connection and hands each to a handler.
//
// nng selects events by key prefix; keys end in a NUL byte, so each key
// selects exactly one topic or protocol number. The handler still checks
// what it gets.

#ifndef LIBWYX_LIBRARY_EVENT_RECEIVER_H_
#define LIBWYX_LIBRARY_EVENT_RECEIVER_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "library/connection.h"
#include "library/nng_handles.h"

namespace libwyx {

class EventReceiver {
 public:
  // Gets the key (with its NUL) and the frame bytes of one event.
  using Handler = std::function<void(std::string_view key, std::string_view frame)>;

  // Dials `url`, subscribes `keys` and starts the thread. Status.
  static int32_t Start(const std::string& url, int32_t reconnect_delay_ms,
                       const std::vector<std::string>& keys, Handler handler,
                       std::unique_ptr<EventReceiver>* out);

  EventReceiver(std::unique_ptr<Connection> connection, Handler handler);
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;
  // Stops the thread: waits for a handler call in progress, unless called
  // from the handler itself (then the thread ends after the handler
  // returns). No handler call starts afterwards.
  ~EventReceiver();

  bool started() const { return thread_.joinable(); }
  int32_t AddKey(const std::string& key);
  int32_t RemoveKey(const std::string& key);
  Connection& connection() { return *shared_->connection; }

 private:
  // What the thread uses; shared so that the thread, left to end by
  // itself, never outlives it.
  struct Shared {
    std::unique_ptr<Connection> connection;
    Handler handler;
    // Held while the handler runs; recursive, so that a handler may stop its
    // own receiver.
    std::recursive_mutex dispatch_mu;
    bool stopped = false;
    // Receives; stopping it ends the thread's wait without the socket's
    // close, which nng 1.5.2 does not always finish (see Socket::Close).
    Aio aio;
  };
  static void Run(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_EVENT_RECEIVER_H_
