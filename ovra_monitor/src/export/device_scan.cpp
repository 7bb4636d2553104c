#include "export/device_scan.h"

#include <utility>
#include <vector>

#include "base/untrusted_text.h"
#include "logger/vog.h"

namespace ovra::monitor {
namespace {

constexpr char kTag[] = "ovra.monitor.export.scan";

}  // namespace

DeviceScan::DeviceScan(DeviceRoster& roster, DeviceNames& names,
                       std::chrono::milliseconds period)
    : roster_(roster),
      names_(names),
      period_(period),
      client_(tallix::ovra_service::WyxClientParam{}),
      thread_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

void DeviceScan::OnDevice(_WyxDevice device, void* self) {
  static_cast<DeviceScan*>(self)->Add(FoundDeviceOf(device));
}

// "10.0.0.21:50504 (id aa:bb:cc:dd:ee:ff, name rack-a)": the identifier and
// the name came from the device, escaped.
std::string DeviceScan::Named(const std::string& label, const FoundDevice& device) {
  std::string named = label + " (id " + PrintableText(device.id);
  if (!device.name.empty()) named += ", name " + PrintableText(device.name);
  return named + ")";
}

void DeviceScan::Add(FoundDevice device) {
  std::string label = device.address.Label();
  const std::string named = Named(label, device);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!this_run_.emplace(label, std::move(device)).second) return;
    if (last_run_.contains(label)) return;
  }
  VOG_INFO(kTag, "found device %s", named.c_str());
  Publish();
}

void DeviceScan::Publish() {
  std::vector<DeviceAddress> devices;
  DeviceNames::ByAddress names;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // This run's reports first: a renamed device shows its new name.
    Found both = this_run_;
    both.insert(last_run_.begin(), last_run_.end());
    for (auto& [label, device] : both) {
      names.emplace(label, std::move(device.name));
      devices.push_back(std::move(device.address));
    }
  }
  names_.Set(std::move(names));
  roster_.SetFromScan(std::move(devices));
}

void DeviceScan::Run(std::stop_token stop) {
  if (!client_.RegisterScanEvent(&DeviceScan::OnDevice, this)) {
    VOG_ERROR(kTag, "the messaging library refused the scan; no device will be found by it");
    return;
  }
  while (!stop.stop_requested()) {
    client_.StartScan();
    {
      std::unique_lock<std::mutex> lock(mu_);
      wake_.wait_for(lock, stop, period_, [] { return false; });
    }
    // After StopScan returns, no report of this run is still on its way.
    client_.StopScan();
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (const auto& [label, device] : last_run_) {
        if (!this_run_.contains(label)) {
          VOG_INFO(kTag, "device %s is gone", Named(label, device).c_str());
        }
      }
      last_run_ = std::exchange(this_run_, {});
    }
    Publish();
  }
}

}  // namespace ovra::monitor
