/*
 * Runs one timed scan for devices and prints those that answered as text or JSON. The command's
 * callback calls RunScan, which registers a ScanResults with the library's client, starts the
 * scan, sleeps for the chosen seconds and stops it. Reports arrive through a static callback and
 * are stored under a mutex, keyed by host and port. They are copied out, formatted and written to
 * standard output only after the stop.
 */
#include "commands/scan_command.h"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "cli/usage.h"
#include "cli/number_option.h"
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
  // `context` must be the ScanResults given to RegisterScanEvent, as the cast checks nothing.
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

// dump() throws on invalid UTF-8, hence ValidUtf8 on the name and address. An empty scan still
// gives an object with an empty "devices" array.
std::string ScanJson(const std::map<std::string, FoundDevice>& found) {
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const auto& [address, device] : found) {
    devices.push_back(
        {{"id", device.id}, {"name", ValidUtf8(device.name)}, {"address", ValidUtf8(address)}});
  }
  return nlohmann::ordered_json{{"devices", devices}}.dump() + "\n";
}

// Characters, not bytes: a name is valid UTF-8 once printable.
size_t Characters(const std::string& text) {
  // Continuation bytes have 10 as their top bits and are not counted: "é" is C3 A9, of which only
  // C3 counts, giving 1.
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Identifier, name and address in columns, the names padded to the longest.
std::string ScanText(const std::map<std::string, FoundDevice>& found) {
  size_t width = 0;
  for (const auto& [address, device] : found) {
    width = std::max(width, Characters(PrintableText(device.name)));
  }
  std::string out;
  for (const auto& [address, device] : found) {
    const std::string name = PrintableText(device.name);
    // The subtraction cannot wrap, as `width` is the largest count over these same names: beside
    // "gate", "cam" gets 4 - 3 = 1 space.
    out += fmt::format("{}  {}{}  {}\n", device.id, name,
                       std::string(width - Characters(name), ' '), PrintableText(address));
  }
  return out;
}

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
  const std::string out = format == "json" ? ScanJson(found) : ScanText(found);
  const int status = ExitAfterWrite(WriteAll(STDOUT_FILENO, out), kStandardOutput, 0);
  // A non-zero status is returned as it is, so the message about an empty scan appears only when
  // the status is 0.
  if (status != 0 || !found.empty()) return status;
  PrintError(fmt::format("no device answered the scan within {} s", seconds));
  return 1;
}

}  // namespace

void AddScanCommand(CLI::App& app, int& exit_status) {
  struct Options {
    int seconds = 3;
    std::string format = "text";
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "scan",
      "devices that answer a scan: identifier, name and address, one per line; exit status 1 "
      "when none answered");
  command->add_option("--seconds", options->seconds, "how long to scan")
      ->capture_default_str()
      ->check(WholeNumber(1, 3600));
  command->add_option("--format", options->format, "text or json")
      ->capture_default_str()
      ->check(CLI::IsMember({"text", "json"}));
  // Runs during parsing, after this function has returned: the captured shared_ptr keeps the
  // options alive, while `exit_status` is held by reference and must outlive the parse.
  command->callback(
      [options, &exit_status] { exit_status = RunScan(options->seconds, options->format); });
}

}  // namespace ovra::monitor
