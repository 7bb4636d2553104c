// The log of a program that runs as a service (the exporter, the stand-in
// device): its threshold from --log.level, and where its lines go.
//
// One rule keeps each line in the journal once: the program's output is its
// log. Under systemd that output is the journal's stream already, so the
// system log, which ends in the same journal, gets nothing; a program run at
// a terminal (the output is a terminal and JOURNAL_STREAM is not set) also
// keeps its lines in the system log, where the terminal does not keep them.
// Lines are coloured only on a terminal, and never when NO_COLOR is set and
// not empty.
#ifndef BASE_SERVICE_LOG_H_
#define BASE_SERVICE_LOG_H_

#include <optional>
#include <string_view>

#include "logger/utils.h"

namespace ovra {

// The values --log.level takes, for help texts.
inline constexpr char kLogLevelNames[] = "debug|info|warn|error";

// "debug", "info", "warn" or "error"; nothing for any other text.
std::optional<vog::VogLevel> ParseLogLevel(std::string_view name);

struct LogOutputs {
  bool system_log = false;
  bool colour = false;
};

// Where the lines written to descriptor `fd` go besides it, by the rule above;
// reads JOURNAL_STREAM and NO_COLOR.
LogOutputs ServiceLogOutputs(int fd);

// Sets the logger's threshold (VOG_DEFAULT_LEVEL, when set, still wins, as
// Vogger::SetLevel documents), its colour and its system log for console
// lines written to `fd`.
void SetUpServiceLog(vog::VogLevel level, int fd);

}  // namespace ovra

#endif  // BASE_SERVICE_LOG_H_
