/*
 * Binds the device options of a command to this object's fields and turns what CLI11 parsed into
 * one list of addresses. The object must therefore outlive the parse, and the lists are meaningful
 * only after it. Devices named by option come before those of the file, and a repeated label is
 * dropped.
 */
#include "cli/device_options.h"

#include <set>

#include "core/devices_file.h"
#include "cli/number_option.h"

namespace ovra::monitor {

void DeviceOptions::AddTo(CLI::App& command, bool many, bool default_device) {
  auto* device = command
                     .add_option("--device", devices,
                                 many ? "device ADDR[:PORT] (numeric IPv4 or host name); repeat "
                                        "for several devices, queried at once"
                                      : "device ADDR[:PORT] (numeric IPv4 or host name)")
                     ->default_str(default_device ? kDefaultDevice : "")
                     ->check([](const std::string& text) {
                       const std::string error = DeviceAddressError(text);
                       // CLI11 reads an empty string as a pass and any other as the failure
                       // message.
                       return error.empty() ? error : "'" + text + "' " + error;
                     });
  if (many) {
    command.add_option("--devices-file", devices_file,
                       "file of devices, one ADDR[:PORT] a line, # comments (with or instead "
                       "of --device)")
        ->check(CLI::ExistingFile);
  } else {
    // The field is a vector, so without this CLI11 would accept several values.
    device->expected(1);
  }
  command
      .add_option("--timeout", timeout_ms,
                  "milliseconds the whole query may take, every device included (resolving "
                  "names, connecting, asking, waiting for answers)")
      ->capture_default_str()
      ->check(WholeNumber(1, 3'600'000));
}

namespace {

// Keeps each label once, where it first appears.
class AddressList {
 public:
  void Add(const DeviceAddress& device) {
    // Adding a, b, a keeps a, b: the set refuses the second a.
    if (labels_.insert(device.Label()).second) addresses_.push_back(device);
  }
  std::vector<DeviceAddress> Take() { return std::move(addresses_); }

 private:
  std::set<std::string> labels_;
  std::vector<DeviceAddress> addresses_;
};

}  // namespace

std::vector<DeviceAddress> DeviceOptions::Addresses() const {
  // The fallback applies whatever default_device was; that flag only changes the help text.
  if (devices.empty() && devices_file.empty()) return {*ParseDeviceAddress(kDefaultDevice)};
  AddressList list;
  for (const DeviceAddress& device : NamedAddresses()) list.Add(device);
  if (!devices_file.empty()) {
    const Result<std::vector<DeviceAddress>> file = ReadDevicesFile(devices_file);
    if (!file.ok()) throw CLI::ValidationError("--devices-file", file.error());
    // An empty file is an error only when no --device was given either.
    if (file->empty() && devices.empty()) {
      throw CLI::ValidationError("--devices-file", devices_file + " names no device");
    }
    for (const DeviceAddress& device : *file) list.Add(device);
  }
  return list.Take();
}

std::vector<DeviceAddress> DeviceOptions::NamedAddresses() const {
  AddressList list;
  // Dereferencing relies on the check in AddTo having rejected malformed text.
  for (const std::string& text : devices) list.Add(*ParseDeviceAddress(text));
  return list.Take();
}

}  // namespace ovra::monitor
