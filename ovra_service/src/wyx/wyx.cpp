#include "wyx/wyx.h"

#include <atomic>

#include "logger/vog.h"
#include "wyx/report_formats.h"

namespace tallix::ovra_service {

namespace {

std::atomic<bool> reports_as_debug{false};

// Writes the failure report of a library call that a Wyx operation made and
// the library refused. Called only after the refusal, so that the success
// path builds no string. The format is a template argument so that the
// compiler checks it against the code and the text at the Log call.
template <const char* kFormat>
void ReportRefusal(Wyx& wyx, int line, const char* tag, int32_t code) {
  vog::Vogger::Log(ReportLevel(), tag, __FILE__, line, kFormat, code,
                   wyx.GetErrorMessage(code).c_str());
}

}  // namespace

vog::VogLevel ReportLevel() noexcept {
  return reports_as_debug.load(std::memory_order_relaxed) ? vog::DEBUG : vog::ERROR;
}

void Wyx::SetReportsAsDebug(bool as_debug) noexcept {
  reports_as_debug.store(as_debug, std::memory_order_relaxed);
}

Wyx::Wyx() {
  // Assigned here rather than in the initialiser list: the records are made in
  // this order, which differs from their declaration order. make_shared
  // value-initialises, so each record starts zero-filled.
  deviceId_ = std::make_shared<_WyxDeviceId>();
  deviceAddr_ = std::make_shared<_WyxDeviceAddr>();
  localDeviceId_ = std::make_shared<_WyxDeviceId>();
  remoteDeviceId_ = std::make_shared<_WyxDeviceId>();
}

Wyx::~Wyx() = default;

int Wyx::ServiceSyncRecv(void* /*instance*/, uint16_t& /*prot*/,
                         std::vector<char>& /*buffer*/, int /*timeout*/) {
  return -1;
}

int Wyx::GetErrno() { return libwyx_get_errno(); }

std::string Wyx::GetErrorMessage(int code) {
  const char* text = libwyxcmp_strerror(code);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

WyxHandle Wyx::CreateInstance(std::shared_ptr<_WyxDeviceId>& /*id*/,
                              TransferType /*type*/) {
  return nullptr;
}

WyxHandle Wyx::CreateInstanceEx(std::shared_ptr<_WyxDeviceId>& /*id*/,
                                TransferType /*type*/, int /*timeout*/,
                                void* /*user*/) {
  return nullptr;
}

int Wyx::RegiserHanlder(tagCmpDrvInfo* /*info*/, uint16_t /*prot*/,
                        void* /*user*/) {
  return -1;
}

std::shared_ptr<_WyxDeviceId> Wyx::CreateDeviceId(const std::string& text) {
  const int32_t status = libwyx_makeWyxDeviceId(text.c_str(), deviceId_.get());
  if (status != 0) {
    ReportRefusal<kReportFormat>(
        *this, __LINE__,
        "ovra.service.wyx.CreateDeviceId [libwyx_makeWyxDeviceId] Error",
        status);
  }
  return deviceId_;
}

std::shared_ptr<_WyxDeviceAddr> Wyx::CreateDeviceAddr(
    const std::string& address, uint16_t port) {
  const int32_t status =
      libwyx_makeWyxDeviceAddr(address.c_str(), port, deviceAddr_.get());
  if (status != 0) {
    ReportRefusal<kReportFormat>(
        *this, __LINE__,
        "ovra.service.wyx.CreateDeviceAddr [libwyx_makeWyxDeviceAddr] Error",
        status);
  }
  return deviceAddr_;
}

std::shared_ptr<_WyxDeviceId> Wyx::GetLocalDeviceId() {
  const int32_t status = libwyx_getLocalWyxDeviceId(localDeviceId_.get());
  if (status != 0) {
    ReportRefusal<kReportFormat>(
        *this, __LINE__,
        "ovra.service.wyx.GetLocalDeviceId [libwyx_getLocalWyxDeviceId] Error",
        status);
  }
  return localDeviceId_;
}

std::shared_ptr<_WyxDeviceId> Wyx::GetRemoteDeviceId(const std::string& address,
                                                     int timeout) {
  const int32_t status = libwyx_getRemoteWyxDeviceId(address.c_str(), timeout,
                                                     remoteDeviceId_.get());
  if (status != 0) {
    ReportRefusal<kReportFormat>(
        *this, __LINE__,
        "ovra.service.wyx.GetRemoteDeviceId [libwyx_getRemoteWyxDeviceId] Error",
        status);
  }
  return remoteDeviceId_;
}

bool Wyx::RegisterScanEvent(ScanEventCallback callback, void* context) {
  const int32_t status = libwyx_registerWyxScanEvent(callback, context);
  if (status != 0) {
    ReportRefusal<kScanReportFormat>(
        *this, __LINE__,
        "ovra.service.wyx.RegisterScanEvent [libwyx_registerWyxScanEvent] Error",
        status);
  }
  return status == 0;
}

void Wyx::StartScan() {
  const int32_t status = libwyx_startWyxScan();
  if (status != 0) {
    ReportRefusal<kScanReportFormat>(
        *this, __LINE__,
        "ovra.service.wyx.StartScan [libwyx_startWyxScan] Error", status);
  }
}

void Wyx::StopScan() {
  const int32_t status = libwyx_stopWyxScan();
  if (status != 0) {
    ReportRefusal<kScanReportFormat>(
        *this, __LINE__, "ovra.service.wyx.StopScan [libwyx_stopWyxScan] Error",
        status);
  }
}

}  // namespace tallix::ovra_service
