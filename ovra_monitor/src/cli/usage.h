// Exit statuses of ovra-monitor, the handling of a command line that does
// not parse, and the end of a command whose output could not be written.
#ifndef OVRA_MONITOR_SRC_CLI_USAGE_H_
#define OVRA_MONITOR_SRC_CLI_USAGE_H_

#include <span>
#include <string>

#include <CLI/CLI.hpp>

#include "core/device_window.h"

namespace ovra::monitor {

// 0, 1, 2, 3: the worst query outcome (QueryOutcome's values).
inline constexpr int kExitUsage = 64;        // a bad command line
inline constexpr int kExitSoftware = 70;     // an unexpected error inside the tool
inline constexpr int kExitCannotWrite = 74;  // the output could not be written

// Standard output as ExitAfterWrite names it.
inline constexpr char kStandardOutput[] = "standard output";

// Help and version go to standard output with status 0; any other parse
// error is one line "ovra-monitor: <message>" on standard error and
// kExitUsage.
int ExitForParseError(const CLI::App& app, const CLI::ParseError& error);

inline int ExitStatus(QueryOutcome outcome) { return static_cast<int>(outcome); }

// The status of a command that wrote its output to `where` (kStandardOutput
// or a file's name) and got `error` (an errno, 0 for none): its own
// `status` when the write succeeded or the reader had gone (EPIPE, as after
// `| head -1`: the reader asked for no more, so nothing is said);
// otherwise one line "ovra-monitor: cannot write <where>: <cause>" on
// standard error and kExitCannotWrite. The cause of a standard output that
// was closed when the tool started says so.
int ExitAfterWrite(int error, const std::string& where, int status);

// One line "ovra-monitor: <message>" on standard error, with any control
// characters of `message` escaped.
void PrintError(const std::string& message);

// One such line per device that did not answer whole, "<device>: <error>",
// and one per device that holds nothing older than some time inside the
// window, "<device>: holds samples from <local time> on" (no failure: the
// exit status stays what it is).
void ReportDevices(std::span<const DeviceWindow> windows);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CLI_USAGE_H_
