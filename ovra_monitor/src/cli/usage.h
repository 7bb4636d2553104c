// Exit statuses of ovra-monitor and the handling of a command line that
// does not parse.
#ifndef OVRA_MONITOR_SRC_CLI_USAGE_H_
#define OVRA_MONITOR_SRC_CLI_USAGE_H_

#include <CLI/CLI.hpp>

#include "core/device_window.h"

namespace ovra::monitor {

// 0, 1, 2, 3: the worst query outcome (QueryOutcome's values).
inline constexpr int kExitUsage = 64;        // a bad command line
inline constexpr int kExitCannotWrite = 74;  // an output file could not be written

// Help and version go to standard output with status 0; any other parse
// error is one line "ovra-monitor: <message>" on standard error and
// kExitUsage.
int ExitForParseError(const CLI::App& app, const CLI::ParseError& error);

inline int ExitStatus(QueryOutcome outcome) { return static_cast<int>(outcome); }

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CLI_USAGE_H_
