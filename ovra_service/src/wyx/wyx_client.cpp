#include "wyx/wyx_client.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "logger/vog.h"
#include "wyx/report_formats.h"

namespace tallix::ovra_service {

namespace {

// The library counts payload bytes in 32 bits.
constexpr std::size_t kMaxPayloadBytes = std::numeric_limits<uint32_t>::max();
// SyncRecv's result is an int: it must be able to count every byte offered.
constexpr std::size_t kMaxReceiveBytes = std::numeric_limits<int32_t>::max();

// The refusal of a payload that does not fit the library's length: the
// catalogue's ERR_OVERFLOW, and the wrapper's own text for it.
constexpr int32_t kPayloadTooLarge = 11;
constexpr char kPayloadTooLargeText[] = "Payload too large for a 32-bit length";

// Writes the failure report of a library call that a WyxClient operation made
// and the library refused. Called only after the refusal, so that the success
// path builds no string.
void ReportRefusal(Wyx& wyx, int line, const char* tag, int32_t code) {
  vog::Vogger::Log(ReportLevel(), tag, __FILE__, line, kReportFormat, code,
                   wyx.GetErrorMessage(code).c_str());
}

// Writes the report of the library start-up's refusal.
void ReportStartUpFailure(int line, const char* tag, int32_t code,
                          const std::string& text) {
  vog::Vogger::Log(vog::FATAL, tag, __FILE__, line, kStartUpReportFormat, code,
                   text.c_str());
}

// Writes the report of a library call that answers with a boolean and said
// false: there is no code, so no text is looked up.
void ReportFalseVerdict(int line, const char* tag) {
  vog::Vogger::Log(ReportLevel(), tag, __FILE__, line,
                   "Please check, Error code is [false]");
}

// Writes the report of a payload refused before the library was called.
void ReportOversizePayload(int line, const char* tag, int32_t code) {
  vog::Vogger::Log(ReportLevel(), tag, __FILE__, line, kReportFormat, code,
                   kPayloadTooLargeText);
}

}  // namespace

WyxClient::WyxClient(WyxClientParam param)
    : prot_(param.prot),
      instance_(nullptr),
      connectCallback_(param.connectCallback),
      routerEventCallback_(param.routerEventCallback),
      subscribeCallback_(nullptr) {
  const int32_t status = libwyx_init();
  if (status != 0) {
    // The base version explicitly: no override of a further derived class may
    // run before that class is constructed.
    ReportStartUpFailure(__LINE__,
                         "ovra.service.wyx.constructor [libwyx_init] failed",
                         status, Wyx::GetErrorMessage(status));
  }
}

WyxClient::~WyxClient() {
  // The report of a refused release can throw (no memory for its strings, or
  // a logger that cannot start); out of a destructor that would end the
  // process, so the report is given up instead. The handle stays as the
  // refusal left it either way.
  try {
    static_cast<void>(WyxClient::ReleaseInstance());
  } catch (...) {
  }
}

void WyxClient::AutoReConnectDelaySet(int delay) {
  const int32_t status = libwyx_reconnect_delay_set(instance_, delay);
  if (status != 0) {
    ReportRefusal(*this, __LINE__,
                  "ovra.service.wyx.AutoReConnectDelaySet [libwyx_reconnect_delay_set] Error",
                  status);
  }
}

bool WyxClient::ReConnect(int /*reserved*/) {
  const bool connected = libwyx_reconnect(instance_);
  if (!connected) {
    ReportFalseVerdict(__LINE__,
                       "ovra.service.wyx.ReConnect [libwyx_reconnect] Error");
  }
  return connected;
}

bool WyxClient::Publish(const std::string& topic, WyxData data) {
  if (data.payload.size() > kMaxPayloadBytes) {
    ReportOversizePayload(__LINE__,
                          "ovra.service.wyx.Publish [libwyx_publish] Error",
                          kPayloadTooLarge);
    return false;
  }
  const int32_t status = libwyx_publish(
      instance_, data.cmdGroup, data.cmd, topic.c_str(), data.payload.data(),
      static_cast<uint32_t>(data.payload.size()));
  if (status != 0) {
    ReportRefusal(*this, __LINE__,
                  "ovra.service.wyx.Publish [libwyx_publish] Error",
                  status);
  }
  return status == 0;
}

void WyxClient::SetSubscribeCallbackFn(SubscribeCallback callback) {
  const int32_t status = libwyx_loop_start(instance_);
  if (status != 0) {
    ReportRefusal(*this, __LINE__,
                  "ovra.service.wyx.LoopStop [libwyx_loop_start] Error",
                  status);
    return;
  }
  subscribeCallback_ = callback;
}

bool WyxClient::Subscribe(const std::string& topic, void* context) {
  const int32_t status =
      libwyx_subscribe(instance_, topic.c_str(), subscribeCallback_, context);
  if (status != 0) {
    ReportRefusal(*this, __LINE__,
                  "ovra.service.wyx.Subscribe [libwyx_subscribe] Error",
                  status);
  }
  return status == 0;
}

bool WyxClient::Unsubscribe(const std::string& topic) {
  const int32_t unsubscribed = libwyx_unsubscribe(instance_, topic.c_str());
  if (unsubscribed != 0) {
    ReportRefusal(*this, __LINE__,
                  "ovra.service.wyx.Unsubscribe [libwyx_unsubscribe] Error",
                  unsubscribed);
    return false;
  }
  const int32_t stopped = libwyx_loop_stop(instance_);
  if (stopped != 0) {
    ReportRefusal(*this, __LINE__,
                  "ovra.service.wyx.Unsubscribe [libwyx_loop_stop] Error",
                  stopped);
    return false;
  }
  return true;
}

bool WyxClient::ReleaseInstance() {
  if (instance_ == nullptr) {
    return true;
  }
  const int32_t status = libwyx_releaseInstance(instance_);
  if (status != 0) {
    ReportRefusal(*this, __LINE__,
                  "ovra.service.wyx.ReleaseInstance [libwyx_releaseInstance] Error",
                  status);
    return false;
  }
  instance_ = nullptr;
  return true;
}

WyxHandle WyxClient::CreateInstance(std::shared_ptr<_WyxDeviceId>& id,
                                    TransferType type) {
  instance_ =
      libwyx_createInstance(id.get(), static_cast<WyxTransferType>(type));
  return instance_;
}

WyxHandle WyxClient::CreateInstanceEx(std::shared_ptr<_WyxDeviceId>& id,
                                      TransferType type, int timeout,
                                      void* user) {
  instance_ =
      libwyx_createInstanceEx(id.get(), static_cast<WyxTransferType>(type),
                              timeout, connectCallback_, user);
  return instance_;
}

int WyxClient::SyncSend(const WyxData& data, int timeout) {
  if (data.payload.size() > kMaxPayloadBytes) {
    ReportOversizePayload(__LINE__,
                          "ovra.service.wyx.SyncSend [libwyx_sync_send] Error",
                          -kPayloadTooLarge);
    return -kPayloadTooLarge;
  }
  const int32_t result = libwyx_sync_send(
      instance_, prot_, data.cmdGroup, data.cmd, data.payload.data(),
      static_cast<uint32_t>(data.payload.size()), timeout);
  if (result < 1) {
    ReportRefusal(*this, __LINE__,
                  "ovra.service.wyx.SyncSend [libwyx_sync_send] Error",
                  result);
  }
  return result;
}

int WyxClient::SyncRecv(std::vector<char>& buffer, int timeout) {
  const auto offered =
      static_cast<uint32_t>(std::min(buffer.size(), kMaxReceiveBytes));
  const int32_t result =
      libwyx_sync_recv(instance_, &prot_, buffer.data(), offered, timeout);
  if (result < 0) {
    ReportRefusal(*this, __LINE__,
                  "ovra.service.wyx.SyncRecv [libwyx_sync_recv] Error",
                  result);
  }
  return result;
}

bool WyxClient::RegisterRouterEvent(uint16_t prot, void* context) {
  const int32_t status = libwyx__registerRouterEvent(
      instance_, prot, routerEventCallback_, context);
  if (status != 0) {
    ReportRefusal(*this, __LINE__,
                  "ovra.service.wyx.RegisterRouterEvent [libwyx_registerRouterEvent] Error",
                  status);
  }
  return status == 0;
}

bool WyxClient::UnregisterRouterEvent(uint16_t prot) {
  const int32_t status = libwyx__unregisterRouterEvent(instance_, prot);
  if (status != 0) {
    ReportRefusal(*this, __LINE__,
                  "ovra.service.wyx.UnregisterRouterEvent [libwyx_unregisterRouterEvent] Error",
                  status);
  }
  return status == 0;
}

}  // namespace tallix::ovra_service
