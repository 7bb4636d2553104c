// Whether the messaging wrapper's log records reach standard error. A person
// running a command reads the tool's own one line per failing device; the
// wrapper's records, one per refusal of the library, are for --verbose.
#ifndef OVRA_MONITOR_SRC_CLI_LOG_CONSOLE_H_
#define OVRA_MONITOR_SRC_CLI_LOG_CONSOLE_H_

namespace ovra::monitor {

// Sends the log records to standard error (true) or nowhere (false).
void ShowLogRecords(bool show);
bool LogRecordsShown();

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CLI_LOG_CONSOLE_H_
