#include "cli/usage.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/standard_descriptors.h"
#include "base/untrusted_text.h"
#include "output/output_write.h"
#include "output/units.h"

namespace ovra::monitor {

int ExitForParseError(const CLI::App& app, const CLI::ParseError& error) {
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
    return app.exit(error);
  }
  std::string message = error.what();
  // CLI11 reports a mistyped command as a missing one; name what was typed.
  if (app.get_subcommands().empty() && !app.remaining().empty()) {
    message = "unknown command '" + app.remaining().front() + "'";
  }
  for (char& c : message) {
    if (c == '\n') c = ' ';
  }
  PrintError(message);
  return kExitUsage;
}

int ExitAfterWrite(int error, const std::string& where, int status) {
  if (error == 0 || error == EPIPE) return status;
  const std::string cause =
      where == kStandardOutput ? WriteFailure(STDOUT_FILENO, error) : std::strerror(error);
  PrintError("cannot write " + where + ": " + cause);
  return kExitCannotWrite;
}

namespace {

std::string ErrorLine(const std::string& message) {
  return "ovra-monitor: " + PrintableText(message) + "\n";
}

// One write, so that no log line lands inside it; nowhere to report a
// failure of standard error itself.
void WriteErrors(const std::string& lines) {
  [[maybe_unused]] const int error = WriteAll(STDERR_FILENO, lines);
}

}  // namespace

void PrintError(const std::string& message) { WriteErrors(ErrorLine(message)); }

void ReportDevices(std::span<const DeviceWindow> windows) {
  // All lines in one write: a thousand dead devices cost one system call.
  std::string lines;
  for (const DeviceWindow& window : windows) {
    if (window.outcome != QueryOutcome::kOk) lines += ErrorLine(window.device + ": " + window.error);
    if (window.held_from) {
      lines += ErrorLine(window.device + ": holds samples from " +
                         FormatLocalTime(*window.held_from) + " on");
    }
  }
  if (!lines.empty()) WriteErrors(lines);
}

}  // namespace ovra::monitor
