// Arbitrary devices files: the parser either lists devices, each label once
// and never more than the limit, or names the bad line.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/devices_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto file = ovra::monitor::ParseDevicesFile(text);
  if (!file.ok()) return 0;
  std::set<std::string> labels;
  for (const ovra::monitor::DeviceAddress& device : *file) {
    if (!labels.insert(device.Label()).second) __builtin_trap();
  }
  if (file->size() > ovra::monitor::kMaxDevicesInFile) __builtin_trap();
  return 0;
}
