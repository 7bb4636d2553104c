// A connection instance: one device, reached over a request connection
// (exchanges, publications, identity) and, while needed, subscriber
// connections for its topics (the receive loop) and its router events.
//
// User callbacks run on the library's threads: the connect callback on nng's,
// subscription callbacks on the receive-loop thread, router-event callbacks
// on the router thread. A subscription or router callback holds its table's
// lock while it runs, so once (un)subscribing or (un)registering returns, no
// callback for what was removed is running or will run.

#ifndef LIBWYX_LIBRARY_INSTANCE_H_
#define LIBWYX_LIBRARY_INSTANCE_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "libwyx.h"
#include "library/connection.h"
#include "library/endpoint.h"
#include "library/event_receiver.h"
#include "library/exchange.h"
#include "library/request_context.h"
#include "wire/identity.h"

namespace libwyx {

class Instance : public std::enable_shared_from_this<Instance> {
 public:
  struct Options {
    wire::DeviceId id{};
    Endpoint endpoint;
    int32_t timeout_ms = 0;  // connecting, publishing, reconnecting
    ConnectCallback callback = nullptr;
    void* user = nullptr;
  };

  // Connects, checks the device's identity and calls the connect callback
  // once. Status.
  static int32_t Create(const Options& options, std::shared_ptr<Instance>* out);

  // Use Create.
  Instance(const Options& options, std::unique_ptr<Connection> connection,
           std::unique_ptr<RequestContext> exchange_context,
           std::unique_ptr<RequestContext> control_context);
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance();

  // Stops the threads and closes the connections; no callback runs after.
  void Close();
  // Whether the calling thread is inside one of this instance's callbacks.
  bool InCallback() const;

  int32_t SyncSend(uint16_t prot, uint32_t cmd_group, uint32_t cmd, const char* bytes,
                   uint32_t length, int32_t timeout_ms);
  int32_t SyncRecv(uint16_t* prot, char* buffer, uint32_t size, int32_t timeout_ms);

  int32_t Publish(uint32_t cmd_group, uint32_t cmd, std::string_view topic,
                  std::string_view payload);
  int32_t LoopStart();
  int32_t LoopStop();
  int32_t Subscribe(std::string_view topic, SubscribeCallback callback, void* context);
  int32_t Unsubscribe(std::string_view topic);

  int32_t RegisterRouterEvent(uint16_t prot, RouterEventCallback callback, void* context);
  int32_t UnregisterRouterEvent(uint16_t prot);

  int32_t SetReconnectDelay(int32_t delay_ms);
  bool Reconnect();

 private:
  struct Subscription {
    SubscribeCallback callback;
    void* context;
  };
  struct RouterRegistration {
    RouterEventCallback callback;
    void* context;
  };

  // Starts a receiver for `keys` whose events go to `dispatch`, and waits
  // for its connection within the instance's time-out.
  int32_t StartReceiver(const std::vector<std::string>& keys,
                        void (Instance::*dispatch)(std::string_view, std::string_view),
                        std::unique_ptr<EventReceiver>* out);
  void DispatchPublication(std::string_view key, std::string_view frame);
  void DispatchRouterEvent(std::string_view key, std::string_view frame);
  void AnnounceConnection(bool connected);
  uint32_t NextControlId() { return ++control_ids_; }

  const Options options_;
  _WyxDeviceId device_record_;  // what the connect callback is shown
  std::atomic<int32_t> reconnect_delay_ms_;
  std::unique_ptr<Connection> connection_;
  Exchange exchange_;

  std::mutex control_mu_;  // publications
  std::unique_ptr<RequestContext> control_context_;
  uint32_t control_ids_ = 0;

  // Recursive: callbacks run under it and may (un)subscribe.
  std::recursive_mutex topics_mu_;
  std::map<std::string, Subscription, std::less<>> topics_;
  std::unique_ptr<EventReceiver> loop_;

  std::recursive_mutex routers_mu_;
  std::map<uint16_t, RouterRegistration> routers_;
  std::unique_ptr<EventReceiver> router_receiver_;
};

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_INSTANCE_H_
