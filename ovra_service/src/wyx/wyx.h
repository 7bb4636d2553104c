// Wyx: the abstract base of every connection object over the device's
// messaging library (liblibwyx.so).
//
// A Wyx owns the four device records that the library fills in place (a
// device identifier, this host's identifier, a remote device's identifier and
// a device address), turns library codes into text, offers the library-wide
// scanning operations and declares the whole virtual interface of a
// connection. WyxClient (wyx/wyx_client.h) is the concrete client connection.
//
// Failure reports: every refusal of the library is written as exactly one
// record through vog::Vogger::Log, with a fixed tag per operation, this
// source file, the line of the reporting statement, and the message
// "Please check, Error code is [<code>],ErrMsg is [<text>]" (the scanning
// operations use a lower-case "please"). <text> is GetErrorMessage(<code>).
// Nothing is formatted on success. No operation throws on a refusal; each
// returns the library's verdict.
//
// Threads: a connection object holds no lock; use it from one thread at a
// time. The callbacks it stores are invoked by the library, on the library's
// threads, never by the wrapper.
#ifndef OVRA_SERVICE_WYX_WYX_H_
#define OVRA_SERVICE_WYX_WYX_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libwyx.h"

namespace tallix::ovra_service {

// The library's record and callback types, under the wrapper's namespace.
using ::_WyxDevice;
using ::_WyxDeviceAddr;
using ::_WyxDeviceId;
using ::ConnectCallback;
using ::RouterEventCallback;
using ::ScanEventCallback;
using ::SubscribeCallback;
using ::tagCmpDrvInfo;

// One outgoing message. The wrapper hands the numbers and the payload's bytes
// to the library unchanged and never interprets them; the payload may hold
// any byte values, zero included, and is sent with its full length.
struct WyxData {
  uint32_t cmdGroup = 0;
  uint32_t cmd = 0;
  std::string payload;
};

class Wyx {
 public:
  // How an instance talks to its device; handed to the library unchanged.
  // kDefault is the library's ordinary transfer; the library defines the
  // other values, which callers pass as static_cast<TransferType>(value).
  enum class TransferType : int32_t { kDefault = 0 };

  // Allocates the four records zero-filled, in the order device identifier,
  // device address, local identifier, remote identifier. Does not call the
  // library.
  Wyx();
  virtual ~Wyx();

  // Writes the failure reports at DEBUG instead of ERROR (`as_debug`), or
  // back at ERROR, for every connection object from now on; the start-up's
  // report stays FATAL. For a program whose log is an operator's, which
  // writes its own line naming the device once its state changes: a report
  // names no device and comes again at every attempt.
  static void SetReportsAsDebug(bool as_debug) noexcept;

  // A connection owns library state (its records, a client's instance):
  // copying one would share or release that state twice.
  Wyx(const Wyx&) = delete;
  Wyx& operator=(const Wyx&) = delete;

  // The virtual interface, in this order.

  // Not offered by the base connection: returns -1 and touches nothing.
  virtual int ServiceSyncRecv(void* instance, uint16_t& prot,
                              std::vector<char>& buffer, int timeout);
  virtual void AutoReConnectDelaySet(int delay) = 0;
  virtual bool ReConnect(int reserved) = 0;
  virtual bool Publish(const std::string& topic, WyxData data) = 0;
  virtual void SetSubscribeCallbackFn(SubscribeCallback callback) = 0;
  virtual bool Subscribe(const std::string& topic, void* context) = 0;
  virtual bool Unsubscribe(const std::string& topic) = 0;
  virtual bool ReleaseInstance() = 0;
  // The library's last error number (libwyx_get_errno), unchanged.
  virtual int GetErrno();
  // The library's text for `code` (libwyxcmp_strerror), or "Unknown error"
  // when it has none. Every failure report takes its text from here, so a
  // derived connection that overrides it words its reports; only the
  // WyxClient constructor's start-up report uses this base version.
  virtual std::string GetErrorMessage(int code);
  // The base connection creates no instance: both return null and touch
  // nothing.
  virtual WyxHandle CreateInstance(std::shared_ptr<_WyxDeviceId>& id,
                                   TransferType type);
  virtual WyxHandle CreateInstanceEx(std::shared_ptr<_WyxDeviceId>& id,
                                     TransferType type, int timeout,
                                     void* user);
  // Not offered by the base connection: returns -1 and touches nothing.
  virtual int RegiserHanlder(tagCmpDrvInfo* info, uint16_t prot, void* user);

  // Device records. Each has the library fill the object's own record in
  // place and returns a copy of the shared pointer to it, whether or not the
  // library refused (a refusal is only logged). Every call returns the same
  // record, so a copy kept from an earlier call sees what later calls write.
  std::shared_ptr<_WyxDeviceId> CreateDeviceId(const std::string& text);
  std::shared_ptr<_WyxDeviceAddr> CreateDeviceAddr(const std::string& address,
                                                   uint16_t port);
  std::shared_ptr<_WyxDeviceId> GetLocalDeviceId();
  std::shared_ptr<_WyxDeviceId> GetRemoteDeviceId(const std::string& address,
                                                  int timeout);

  // Device scanning, library-wide: no instance and no record is involved.
  // The library may invoke `callback` with `context` on its own thread.
  bool RegisterScanEvent(ScanEventCallback callback, void* context);
  void StartScan();
  void StopScan();

 private:
  // Declared in this order; destroyed in the reverse one.
  std::shared_ptr<_WyxDeviceId> deviceId_;
  std::shared_ptr<_WyxDeviceId> localDeviceId_;
  std::shared_ptr<_WyxDeviceId> remoteDeviceId_;
  std::shared_ptr<_WyxDeviceAddr> deviceAddr_;
};

}  // namespace tallix::ovra_service

#endif  // OVRA_SERVICE_WYX_WYX_H_
