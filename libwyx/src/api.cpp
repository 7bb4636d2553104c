// The C interface: argument checks, handle look-up and the error state; the
// work is done by the library's classes.

#include <atomic>
#include <string_view>

#pragma GCC visibility push(default)
#include "libwyx.h"
#pragma GCC visibility pop

#include "library/deadline.h"
#include "library/device_directory.h"
#include "library/endpoint.h"
#include "library/errors.h"
#include "library/identify.h"
#include "library/instance.h"
#include "library/instance_table.h"
#include "library/records.h"
#include "library/scanner.h"
#include "wire/error_codes.h"
#include "wire/identity.h"

namespace {

using libwyx::Fail;
namespace wire = libwyx::wire;

// Time-out of libwyx_createInstance, which takes none.
constexpr int32_t kDefaultCreateTimeoutMs = 3000;

// Set by libwyx_init and not cleared again here. Creating an instance, asking a remote device for
// its id and starting a scan check it; calls that take a handle need no check, because a handle
// comes only from a creation that passed it. It is atomic because callers may be on different
// threads.
std::atomic<bool> initialized{false};

// Status functions record a non-zero status as the thread's last error.
int32_t Status(int32_t status) { return status == wire::kErrOk ? status : Fail(status); }

// The shared pointer keeps the instance alive for the length of the caller's work, even if another
// thread releases the handle meanwhile. A failed look-up is already recorded as the thread's last
// error, so callers just return the code.
std::shared_ptr<libwyx::Instance> FindInstance(WyxHandle handle) {
  auto instance = libwyx::InstanceTable::Get().Find(handle);
  if (!instance) Fail(wire::kErrInvalidHandle);
  return instance;
}

WyxHandle CreateInstance(_WyxDeviceId* device, WyxTransferType type, int32_t timeout,
                         ConnectCallback callback, void* user) {
  // The comma expression records the error and then yields the null handle, since the creating
  // functions have no status to return.
  if (!initialized) return Fail(wire::kErrNotInitialized), nullptr;
  if (device == nullptr || type != WYX_TRANSFER_DEFAULT) return Fail(wire::kErrParameter), nullptr;
  libwyx::Instance::Options options;
  options.id = libwyx::ReadDeviceId(*device);
  // An id alone does not say where the device is. The directory must already hold its endpoint, as
  // it does after libwyx_getRemoteWyxDeviceId; a well-formed id without an entry is refused as
  // invalid.
  const auto endpoint = libwyx::DeviceDirectory::Get().Find(options.id);
  if (!endpoint) return Fail(wire::kErrInvalidId), nullptr;
  options.endpoint = *endpoint;
  options.timeout_ms = timeout;
  options.callback = callback;
  options.user = user;
  std::shared_ptr<libwyx::Instance> instance;
  if (const int32_t status = libwyx::Instance::Create(options, &instance);
      status != wire::kErrOk) {
    return Fail(status), nullptr;
  }
  // The table takes over the shared pointer, and the caller gets only the handle. Instances that
  // failed to be created never reach the table.
  return libwyx::InstanceTable::Get().Add(std::move(instance));
}

}  // namespace

extern "C" {

int32_t libwyx_init(void) {
  initialized = true;
  return wire::kErrOk;
}

// Success does not clear the number, because Status records only non-zero codes. It is therefore
// meaningful only right after a call that failed.
int32_t libwyx_get_errno(void) { return libwyx::LastError(); }

const char* libwyxcmp_strerror(int32_t code) { return libwyx::ErrorText(code); }

int32_t libwyx_makeWyxDeviceId(const char* text, _WyxDeviceId* record) {
  if (text == nullptr || record == nullptr) return Fail(wire::kErrParameter);
  const auto id = wire::ParseDeviceId(text);
  if (!id) return Fail(wire::kErrInvalidId);
  // The record is filled only after the text has parsed, so a failed call leaves it untouched.
  libwyx::FillDeviceId(*id, record);
  return wire::kErrOk;
}

int32_t libwyx_makeWyxDeviceAddr(const char* address, uint16_t port, _WyxDeviceAddr* record) {
  if (address == nullptr || record == nullptr || !libwyx::IsUsablePort(port)) {
    return Fail(wire::kErrParameter);
  }
  const auto endpoint = libwyx::ParseEndpoint(address);
  if (!endpoint || std::string_view(address).find(':') != std::string_view::npos) {
    return Fail(wire::kErrNetInvalidAddr);
  }
  libwyx::FillDeviceAddr({endpoint->host, port}, record);
  return wire::kErrOk;
}

int32_t libwyx_getLocalWyxDeviceId(_WyxDeviceId* record) {
  if (record == nullptr) return Fail(wire::kErrParameter);
  // The local id depends on the default port, so a different default port is passed into its
  // derivation. No connection is made, and libwyx_init is not required.
  libwyx::FillDeviceId(wire::LocalDeviceId(libwyx::DefaultPort()), record);
  return wire::kErrOk;
}

int32_t libwyx_getRemoteWyxDeviceId(const char* address, int32_t timeout,
                                    _WyxDeviceId* record) {
  if (!initialized) return Fail(wire::kErrNotInitialized);
  if (address == nullptr || record == nullptr) return Fail(wire::kErrParameter);
  const auto endpoint = libwyx::ParseEndpoint(address);
  if (!endpoint) return Fail(wire::kErrNetInvalidAddr);
  wire::Identity identity;
  const int32_t status =
      libwyx::IdentifyDevice(*endpoint, libwyx::Deadline(timeout), &identity);
  if (status != wire::kErrOk) return Fail(status);
  // Links the id to the endpoint that answered. Without this step, creating an instance from the
  // returned id could not find the device.
  libwyx::DeviceDirectory::Get().Learn(identity.id, *endpoint);
  libwyx::FillDeviceId(identity.id, record);
  return wire::kErrOk;
}

WyxHandle libwyx_createInstance(_WyxDeviceId* device, WyxTransferType type) {
  return CreateInstance(device, type, kDefaultCreateTimeoutMs, nullptr, nullptr);
}

WyxHandle libwyx_createInstanceEx(_WyxDeviceId* device, WyxTransferType type, int32_t timeout,
                                  ConnectCallback callback, void* user) {
  return CreateInstance(device, type, timeout, callback, user);
}

int32_t libwyx_releaseInstance(WyxHandle handle) {
  const auto instance = FindInstance(handle);
  if (!instance) return wire::kErrInvalidHandle;
  // Closing waits for the instance's callbacks, so one of them cannot.
  if (instance->InCallback()) return Fail(wire::kErrOperationDenied);
  // When two threads release the same handle, both may get past the look-up, but the removal
  // decides: the one that finds nothing to remove reports an invalid handle and does not close.
  // The local shared pointer keeps the instance alive for the Close that follows.
  if (!libwyx::InstanceTable::Get().Remove(handle)) return Fail(wire::kErrInvalidHandle);
  instance->Close();
  return wire::kErrOk;
}

int32_t libwyx_sync_send(WyxHandle handle, uint16_t prot, uint32_t cmdGroup, uint32_t cmd,
                         const char* bytes, uint32_t length, int32_t timeout) {
  const auto instance = FindInstance(handle);
  // Negated because a positive result means success here, while the thread's last error keeps the
  // positive code. Errors from SyncSend itself are passed on unchanged.
  if (!instance) return -wire::kErrInvalidHandle;
  return instance->SyncSend(prot, cmdGroup, cmd, bytes, length, timeout);
}

int32_t libwyx_sync_recv(WyxHandle handle, uint16_t* prot, char* buffer, uint32_t size,
                         int32_t timeout) {
  const auto instance = FindInstance(handle);
  if (!instance) return -wire::kErrInvalidHandle;
  return instance->SyncRecv(prot, buffer, size, timeout);
}

int32_t libwyx_registerWyxScanEvent(ScanEventCallback callback, void* context) {
  // Needs no prior libwyx_init, so a callback can be registered before the library is started.
  return Status(libwyx::Scanner::Get().Register(callback, context));
}

int32_t libwyx_startWyxScan(void) {
  if (!initialized) return Fail(wire::kErrNotInitialized);
  return Status(libwyx::Scanner::Get().Start());
}

int32_t libwyx_stopWyxScan(void) { return Status(libwyx::Scanner::Get().Stop()); }

int32_t libwyx_reconnect_delay_set(WyxHandle handle, int32_t delay) {
  const auto instance = FindInstance(handle);
  if (!instance) return wire::kErrInvalidHandle;
  return Status(instance->SetReconnectDelay(delay));
}

// Both failures return false, and only the last error tells them apart: an invalid handle was
// recorded by the look-up, and a failed attempt is recorded as not connected.
bool libwyx_reconnect(WyxHandle handle) {
  const auto instance = FindInstance(handle);
  if (!instance) return false;
  if (instance->Reconnect()) return true;
  Fail(wire::kErrNetNotConnected);
  return false;
}

int32_t libwyx_publish(WyxHandle handle, uint32_t cmdGroup, uint32_t cmd, const char* topic,
                       const char* payload, uint32_t length) {
  const auto instance = FindInstance(handle);
  if (!instance) return wire::kErrInvalidHandle;
  // A null payload is allowed only with length zero and becomes an empty view. The explicit length
  // lets a payload contain zero bytes, whereas the topic is passed without one.
  if (topic == nullptr || (payload == nullptr && length > 0)) return Fail(wire::kErrParameter);
  return Status(instance->Publish(cmdGroup, cmd, topic,
                                  std::string_view(payload == nullptr ? "" : payload, length)));
}

int32_t libwyx_loop_start(WyxHandle handle) {
  const auto instance = FindInstance(handle);
  if (!instance) return wire::kErrInvalidHandle;
  return Status(instance->LoopStart());
}

int32_t libwyx_subscribe(WyxHandle handle, const char* topic, SubscribeCallback callback,
                         void* context) {
  const auto instance = FindInstance(handle);
  if (!instance) return wire::kErrInvalidHandle;
  // Only the topic is checked here; the callback and context go to the instance as given, and its
  // status decides.
  if (topic == nullptr) return Fail(wire::kErrParameter);
  return Status(instance->Subscribe(topic, callback, context));
}

int32_t libwyx_unsubscribe(WyxHandle handle, const char* topic) {
  const auto instance = FindInstance(handle);
  if (!instance) return wire::kErrInvalidHandle;
  if (topic == nullptr) return Fail(wire::kErrParameter);
  return Status(instance->Unsubscribe(topic));
}

int32_t libwyx_loop_stop(WyxHandle handle) {
  const auto instance = FindInstance(handle);
  if (!instance) return wire::kErrInvalidHandle;
  return Status(instance->LoopStop());
}

int32_t libwyx__registerRouterEvent(WyxHandle handle, uint16_t prot,
                                    RouterEventCallback callback, void* context) {
  const auto instance = FindInstance(handle);
  if (!instance) return wire::kErrInvalidHandle;
  // The context is handed on untouched and comes back as the callback's last argument, so the
  // caller must keep what it points to alive while events can still arrive.
  return Status(instance->RegisterRouterEvent(prot, callback, context));
}

int32_t libwyx__unregisterRouterEvent(WyxHandle handle, uint16_t prot) {
  const auto instance = FindInstance(handle);
  if (!instance) return wire::kErrInvalidHandle;
  // Only the protocol number names the registration to drop; neither the callback nor its context
  // is needed.
  return Status(instance->UnregisterRouterEvent(prot));
}

}  // extern "C"
