/*
 * Sets the logger's console descriptor to -1 while a quiet object lives, then to standard error.
 */
#include "watch/quiet_console.h"

#include <unistd.h>

#include "logger/vog.h"

namespace ovra::monitor {

QuietConsole::QuietConsole(bool quiet) : quiet_(quiet) {
  if (quiet_) vog::Vogger::SetConsoleFd(-1);
}

QuietConsole::~QuietConsole() {
  if (quiet_) vog::Vogger::SetConsoleFd(STDERR_FILENO);
}

}  // namespace ovra::monitor
