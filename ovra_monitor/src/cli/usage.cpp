#include "cli/usage.h"

#include <iostream>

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
  std::cerr << "ovra-monitor: " << message << "\n";
  return kExitUsage;
}

}  // namespace ovra::monitor
