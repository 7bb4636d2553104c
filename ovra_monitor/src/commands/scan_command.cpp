#include "commands/scan_command.h"

#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "cli/usage.h"
#include "core/device_identity.h"
#include "base/untrusted_text.h"
#include "output/output_write.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {
namespace {

using tallix::ovra_service::WyxClient;
using tallix::ovra_service::WyxClientParam;

// "host:port" as the scan reported them, the port always shown.
std::string AddressText(const DeviceAddress& address) {
  return fmt::format("{}:{}", address.host, address.port);
}

// What the library's scan thread reports, kept once per address.
class ScanResults {
 public:
  static void OnDevice(_WyxDevice device, void* context) {
    static_cast<ScanResults*>(context)->Add(device);
  }
  std::map<std::string, FoundDevice> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return found_;
  }

 private:
  void Add(const _WyxDevice& device) {
    FoundDevice found = FoundDeviceOf(device);
    std::string address = AddressText(found.address);
    std::lock_guard<std::mutex> lock(mu_);
    found_[std::move(address)] = std::move(found);
  }

  std::mutex mu_;
  std::map<std::string, FoundDevice> found_;
};

int RunScan(int seconds, const std::string& format) {
  WyxClient client(WyxClientParam{});
  // Outlives the scan: the library may call back until StopScan returns.
  ScanResults results;
  if (!client.RegisterScanEvent(&ScanResults::OnDevice, &results)) {
    PrintError("the messaging library refused to scan");
    return 1;
  }
  client.StartScan();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  client.StopScan();

  // Every field but the identifier is the device's own bytes.
  const auto found = results.Take();
  std::string out;
  if (format == "json") {
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (const auto& [address, device] : found) {
      devices.push_back({{"id", device.id},
                         {"name", ValidUtf8(device.name)},
                         {"address", ValidUtf8(address)}});
    }
    out = nlohmann::ordered_json{{"devices", devices}}.dump() + "\n";
  } else {
    for (const auto& [address, device] : found) {
      out += fmt::format("{}  {}  {}\n", device.id, PrintableText(device.name),
                         PrintableText(address));
    }
  }
  return ExitAfterWrite(WriteAll(STDOUT_FILENO, out), kStandardOutput, 0);
}

}  // namespace

void AddScanCommand(CLI::App& app, int& exit_status) {
  struct Options {
    int seconds = 3;
    std::string format = "text";
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "scan", "devices that answer a scan: identifier, name and address, one per line");
  command->add_option("--seconds", options->seconds, "how long to scan")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  command->add_option("--format", options->format, "text or json")
      ->capture_default_str()
      ->check(CLI::IsMember({"text", "json"}));
  command->callback(
      [options, &exit_status] { exit_status = RunScan(options->seconds, options->format); });
}

}  // namespace ovra::monitor
