#include "export/device_state_log.h"

#include <utility>

#include "base/untrusted_text.h"
#include "logger/vog.h"

namespace ovra::monitor {
namespace {

constexpr char kTag[] = "ovra.monitor.export.device";

// "127.0.0.1:47100 (id aa:bb:cc:dd:ee:ff)", or the address alone while the
// identifier is unknown. The identifier came from the device: escaped.
std::string Named(const DeviceReport& device) {
  std::string name = PrintableText(device.window.device);
  if (!device.identity.id.empty()) name += " (id " + PrintableText(device.identity.id) + ")";
  return name;
}

void LogChange(const DeviceReport& device, bool up) {
  if (up) {
    VOG_INFO(kTag, "device %s is up", Named(device).c_str());
    return;
  }
  VOG_WARN(kTag, "device %s is down: %s",
           Named(device).c_str(), PrintableText(device.window.error).c_str());
}

}  // namespace

void DeviceStateLog::Update(const ScrapeReport& report) {
  std::lock_guard<std::mutex> lock(mu_);
  std::map<std::string, bool> now;
  for (const DeviceReport& device : report.devices) {
    const bool up = device.window.outcome == QueryOutcome::kOk;
    const auto before = up_.find(device.window.device);
    const bool was_up = before == up_.end() || before->second;
    if (up != was_up) LogChange(device, up);
    now[device.window.device] = up;
  }
  up_ = std::move(now);
}

}  // namespace ovra::monitor
