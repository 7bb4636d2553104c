// WyxClient: the client connection over the device's messaging library.
//
// Construction starts the library; the client then holds at most one
// connection instance (CreateInstance / CreateInstanceEx, released by
// ReleaseInstance or the destructor) and carries the synchronous exchange,
// publish/subscribe with the library's receive loop, router events and
// reconnection for it. Failure reports and threading are as described in
// wyx/wyx.h; the reports of the operations declared here name wyx_client.cpp
// as their source (the inherited scanning operations name wyx.cpp).
//
// Choices where the library's interface leaves room:
// - Without an instance (before creation, after a release, or after a
//   creation that returned null) every operation still calls the library,
//   passing the null handle; the library's answer is treated as usual.
// - ReConnect's integer does not reach the library, and neither does the
//   callback given to SetSubscribeCallbackFn when it starts the receive loop:
//   libwyx_reconnect and libwyx_loop_start take the instance only.
// - A payload of 2^32 bytes or more does not fit the library's 32-bit length.
//   SyncSend and Publish refuse it before any library call, with one ERROR
//   record under the operation's usual tag and the usual format, and the text
//   "Payload too large for a 32-bit length". Publish reports the code
//   ERR_OVERFLOW (11) and returns false; SyncSend reports and returns -11,
//   since the library's sync_send answers its errors with negated codes.
// - SyncRecv offers the library at most INT32_MAX bytes of the buffer, so
//   that the byte count fits the int result; the vector itself is never
//   resized.
#ifndef OVRA_SERVICE_WYX_WYX_CLIENT_H_
#define OVRA_SERVICE_WYX_WYX_CLIENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libwyx.h"
#include "wyx/wyx.h"

namespace tallix::ovra_service {

// What a WyxClient is constructed from.
struct WyxClientParam {
  // Handed to the library by CreateInstanceEx.
  ConnectCallback connectCallback = nullptr;
  // Handed to the library by every RegisterRouterEvent.
  RouterEventCallback routerEventCallback = nullptr;
  // Protocol number of the synchronous exchange.
  uint16_t prot = 0;
};

class WyxClient : public Wyx {
 public:
  // Copies the parameters and starts the library (libwyx_init). A library
  // that does not start is reported at level FATAL and otherwise ignored: the
  // client is complete, and its later operations fail and report on their
  // own.
  explicit WyxClient(WyxClientParam param);
  // Releases the held instance, if any (see ReleaseInstance). Never shuts
  // the library down.
  ~WyxClient() override;

  // Sets the library's automatic reconnection delay of the instance, in the
  // library's unit.
  void AutoReConnectDelaySet(int delay) override;
  // Asks the library to re-establish the instance's connection and returns
  // its answer. `reserved` is not passed on (see above). A false answer is
  // reported as "Please check, Error code is [false]" without a text lookup.
  bool ReConnect(int reserved) override;
  bool Publish(const std::string& topic, WyxData data) override;
  // Starts the library's receive loop for the instance. Only when it starts
  // is `callback` stored for later Subscribe calls; after a refusal the
  // callback stored before (or null) stays.
  void SetSubscribeCallbackFn(SubscribeCallback callback) override;
  // Subscribes `topic` with the callback stored by the last successful
  // SetSubscribeCallbackFn (null if none) and the caller's `context`.
  bool Subscribe(const std::string& topic, void* context) override;
  // Unsubscribes `topic`, then stops the instance's receive loop, whatever
  // other topics remain. Stops at the first refusal: a refused
  // unsubscription leaves the loop running. True when both steps succeeded.
  bool Unsubscribe(const std::string& topic) override;
  // Releases the held instance. True at once, without a library call, when
  // none is held; on success no instance is held any more; a refused release
  // keeps the handle, so a later call (or the destructor) asks again.
  bool ReleaseInstance() override;
  // Both create an instance for the record that `id` designates (null when
  // `id` is empty) and store the library's handle, replacing any held one
  // without releasing it. A null handle means that no instance was created;
  // it is stored and returned like any other and is not logged.
  // CreateInstanceEx also hands the library the constructor's connect
  // callback and `user`, which the library passes to it.
  WyxHandle CreateInstance(std::shared_ptr<_WyxDeviceId>& id,
                           TransferType type) override;
  WyxHandle CreateInstanceEx(std::shared_ptr<_WyxDeviceId>& id,
                             TransferType type, int timeout,
                             void* user) override;

  // Sends one message on the instance with the current protocol number.
  // Returns the library's result unchanged: positive on success, 0 or a
  // negative error code otherwise (reported).
  int SyncSend(const WyxData& data, int timeout);
  // Receives one message into `buffer`, offering it as it stands (its size
  // is set by the caller and never changed here). The library may overwrite
  // the protocol number. Returns the number of bytes received (0 or more), or
  // a negative error code (reported).
  int SyncRecv(std::vector<char>& buffer, int timeout);

  // Registers the constructor's router-event callback for `prot` with this
  // call's `context`; one callback serves every registered protocol number.
  bool RegisterRouterEvent(uint16_t prot, void* context);
  bool UnregisterRouterEvent(uint16_t prot);

 private:
  uint16_t prot_;
  WyxHandle instance_;
  ConnectCallback connectCallback_;
  RouterEventCallback routerEventCallback_;
  SubscribeCallback subscribeCallback_;
};

}  // namespace tallix::ovra_service

#endif  // OVRA_SERVICE_WYX_WYX_CLIENT_H_
