/*
 * Turns a level's name and an output descriptor into settings of the logger. SetUpServiceLog gets
 * its decisions from ServiceLogOutputs, which only looks at the descriptor and the environment and
 * changes nothing, so the rule can be tested without touching the logger.
 */
#include "base/service_log.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "logger/vog.h"

namespace ovra {
namespace {

// An empty value counts as unset, for JOURNAL_STREAM as well as for NO_COLOR.
bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<vog::VogLevel> ParseLogLevel(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, vog::VogLevel>, 4> kLevels = {{
      {"debug", vog::DEBUG},
      {"info", vog::INFO},
      {"warn", vog::WARN},
      {"error", vog::ERROR},
  }};
  for (const auto& [text, level] : kLevels) {
    // The whole name must match, case included: "Info" and "warning" give nullopt.
    if (text == name) return level;
  }
  return std::nullopt;
}

LogOutputs ServiceLogOutputs(int fd) {
  const bool terminal = isatty(fd) == 1;
  return LogOutputs{.system_log = terminal && !IsSet("JOURNAL_STREAM"),
                    .colour = terminal && !IsSet("NO_COLOR")};
}

void SetUpServiceLog(vog::VogLevel level, int fd) {
  const LogOutputs outputs = ServiceLogOutputs(fd);
  vog::Vogger::SetLevel(level);
  vog::Vogger::SetConsoleColor(outputs.colour);
  if (outputs.system_log) {
    vog::Vogger::EnableSyslog(vog::SYSLOG_LOCAL7);
  } else {
    // Switched off explicitly, so the result does not depend on whether the system log was on
    // before.
    vog::Vogger::DisableSyslog();
  }
}

}  // namespace ovra
