// Arbitrary devices files: the parser either lists devices, each label once
// and never more than the limit, or names the bad line; never both.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/devices_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ovra::monitor::DevicesFile file = ovra::monitor::ParseDevicesFile(text);
  std::set<std::string> labels;
  for (const ovra::monitor::DeviceAddress& device : file.devices) {
    if (!labels.insert(device.Label()).second) __builtin_trap();
  }
  if (file.devices.size() > ovra::monitor::kMaxDevicesInFile) __builtin_trap();
  if (!file.error.empty() && !file.devices.empty()) __builtin_trap();
  return 0;
}
