/*
 * Hides log records for an object's lifetime, showing them again only if it hid them itself.
 */
#include "terminal/quiet_console.h"

#include "cli/log_console.h"

namespace ovra::monitor {

QuietConsole::QuietConsole(bool quiet) : quiet_(quiet && LogRecordsShown()) {
  if (quiet_) ShowLogRecords(false);
}

QuietConsole::~QuietConsole() {
  if (quiet_) ShowLogRecords(true);
}

}  // namespace ovra::monitor
