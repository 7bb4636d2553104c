/*
 * Turns the text of a devices file into a list of distinct addresses, in one pass that stops at
 * the first error. ReadDevicesFile loads the file under a size cap and hands it to
 * ParseDevicesFile, putting the path before a parse error and passing a read error on as it came.
 */
#include "core/devices_file.h"

#include <fmt/format.h>

#include <optional>
#include <set>

#include "base/small_file.h"
#include "base/untrusted_text.h"

namespace ovra::monitor {
namespace {

constexpr std::string_view kBlanks = " \t\r";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

Result<std::vector<DeviceAddress>> ParseDevicesFile(std::string_view text) {
  std::vector<DeviceAddress> devices;
  std::set<std::string> labels;
  size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const std::optional<DeviceAddress> device = ParseDeviceAddress(line);
    if (!device) {
      return Error{fmt::format("line {}: '{}' is not ADDR or ADDR:PORT", line_number,
                               EscapeControls(ValidUtf8(line)))};
    }
    // Repeats are skipped before the limit is checked, so a file with 1024 distinct devices and a
    // repeated one still parses.
    if (!labels.insert(device->Label()).second) continue;
    if (devices.size() == kMaxDevicesInFile) {
      return Error{fmt::format("more than {} devices", kMaxDevicesInFile)};
    }
    devices.push_back(*device);
  }
  return devices;
}

Result<std::vector<DeviceAddress>> ReadDevicesFile(const std::string& path) {
  const Result<std::string> text = ReadSmallFile(path, kMaxDevicesFileBytes);
  if (!text.ok()) return Error{text.error()};
  Result<std::vector<DeviceAddress>> devices = ParseDevicesFile(*text);
  if (!devices.ok()) return Error{path + ": " + devices.error()};
  return devices;
}

}  // namespace ovra::monitor
