// Device scanning on loopback. While a scan runs, a thread sweeps the scan
// ports of 127.0.0.1 about once a second, asks whatever answers for its
// identity, learns its address and reports each device once per scan.
//
// The scan ports are LIBWYX_SCAN_PORTS, a list of ports and ranges such as
// "50504-50519" or "6000,6002,7000-7010" (at most 256 ports); by default the
// 16 ports from the default device port on.

#ifndef LIBWYX_LIBRARY_SCANNER_H_
#define LIBWYX_LIBRARY_SCANNER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "libwyx.h"
#include "wire/identity.h"

namespace libwyx {

// Nothing for a malformed list.
std::optional<std::vector<uint16_t>> ParseScanPorts(std::string_view text);

class Scanner {
 public:
  static Scanner& Get();

  // Replaces the registration. Status.
  int32_t Register(ScanEventCallback callback, void* context);
  // Status; starting a running scan changes nothing.
  int32_t Start();
  // Status; stopping a stopped scan changes nothing. From the scan callback
  // the sweep ends after the callback returns.
  int32_t Stop();

 private:
  struct Run {
    std::atomic<bool> stop{false};
    std::set<std::pair<wire::DeviceId, uint16_t>> reported;
  };

  void Loop(const std::shared_ptr<Run>& run, std::vector<uint16_t> ports);
  void Sweep(Run& run, const std::vector<uint16_t>& ports);
  void Report(const _WyxDevice& device);

  std::mutex mu_;
  std::condition_variable wake_;
  ScanEventCallback callback_ = nullptr;
  void* context_ = nullptr;
  std::shared_ptr<Run> run_;
  std::thread thread_;
};

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_SCANNER_H_
