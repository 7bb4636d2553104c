// The messaging library's environment as the tool takes it. The library
// reads LIBWYX_PORT (the port of a device whose address names none) and
// LIBWYX_SCAN_PORTS (the ports a scan looks at) and passes over a value it
// cannot use, falling back to its default without a word; a person who
// mistyped one would then ask some other port. The tool checks both before
// any device is asked.
#ifndef OVRA_MONITOR_SRC_CLI_LIBRARY_ENVIRONMENT_H_
#define OVRA_MONITOR_SRC_CLI_LIBRARY_ENVIRONMENT_H_

#include <string>
#include <string_view>

namespace ovra::monitor {

// The most ports a scan looks at, as the library counts them.
inline constexpr size_t kMaxScanPorts = 256;

// Why `text` is no port the library takes (1 to 65534: a device also uses
// the port after its own); empty when it is one.
std::string LibraryPortError(std::string_view text);

// Why `text` is no list of ports and ranges such as "6000,6002,7000-7010"
// (at most kMaxScanPorts ports); empty when it is one.
std::string ScanPortsError(std::string_view text);

// Throws CLI::ValidationError naming the variable when LIBWYX_PORT or
// LIBWYX_SCAN_PORTS is set to something the library cannot use. A variable
// set to nothing counts as not set.
void CheckLibraryEnvironment();

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CLI_LIBRARY_ENVIRONMENT_H_
