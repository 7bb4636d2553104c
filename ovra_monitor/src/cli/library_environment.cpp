/*
 * Judges the text of two environment variables and turns a bad one into a command-line error.
 * CheckLibraryEnvironment walks a table that pairs a variable's name with the function judging its
 * text, and throws the first complaint it gets. Those functions hand back the complaint as a
 * string, empty when the value is usable, and read their ports through ParsePort.
 */
#include "cli/library_environment.h"

#include <cstdlib>

#include <CLI/CLI.hpp>

#include "base/port_number.h"

namespace ovra::monitor {
namespace {

// A device serves on its port and publishes on the one after it.
constexpr uint16_t kMaxLibraryPort = 65534;

}  // namespace

std::string LibraryPortError(std::string_view text) {
  if (ParsePort(text, 1, kMaxLibraryPort)) return "";
  return "'" + std::string(text) + "' is not a port from 1 to " + std::to_string(kMaxLibraryPort);
}

std::string ScanPortsError(std::string_view text) {
  const std::string error = "'" + std::string(text) +
                            "' is not a list of ports and ranges such as 6000,6002,7000-7010 "
                            "(ports 1 to " + std::to_string(kMaxLibraryPort) + ", at most " +
                            std::to_string(kMaxScanPorts) + " of them)";
  size_t count = 0;
  // A pass takes the item before the next comma; with no comma left, substr(0, npos) yields the
  // whole rest. A trailing comma leaves an empty item, which one more pass judges.
  for (std::string_view rest = text;;) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const size_t dash = item.find('-');
    const auto first = ParsePort(item.substr(0, dash), 1, kMaxLibraryPort);
    const auto last = dash == std::string_view::npos
                          ? first
                          : ParsePort(item.substr(dash + 1), 1, kMaxLibraryPort);
    if (!first || !last || *first > *last) return error;
    // Both ends of a range count, so 6000,6002,7000-7010 makes 1 + 1 + 11 = 13. A port named twice
    // counts twice.
    count += static_cast<size_t>(*last - *first) + 1;
    if (count > kMaxScanPorts) return error;
    if (comma == std::string_view::npos) return "";
    rest.remove_prefix(comma + 1);
  }
}

void CheckLibraryEnvironment() {
  static constexpr struct {
    const char* name;
    std::string (*error)(std::string_view);
  } kVariables[] = {{"LIBWYX_PORT", LibraryPortError}, {"LIBWYX_SCAN_PORTS", ScanPortsError}};
  for (const auto& variable : kVariables) {
    const char* value = std::getenv(variable.name);
    if (value == nullptr || *value == '\0') continue;
    if (std::string error = variable.error(value); !error.empty()) {
      throw CLI::ValidationError(variable.name, error);
    }
  }
}

}  // namespace ovra::monitor
