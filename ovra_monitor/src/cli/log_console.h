// Where the messaging wrapper's log records go. A person running a command
// reads the tool's own one line per failing device; the wrapper's records,
// one per refusal of the library, are for --verbose, and without it they go
// nowhere, the system log included: `watch` of a dead device would write one
// there a second.
#ifndef OVRA_MONITOR_SRC_CLI_LOG_CONSOLE_H_
#define OVRA_MONITOR_SRC_CLI_LOG_CONSOLE_H_

namespace ovra::monitor {

// With `verbose`, the records go to standard error and the system log, as
// they did before the tools had --verbose; without it, nowhere.
void SetVerbose(bool verbose);
bool Verbose();

// Sends the log records to standard error (true) or not (false), leaving the
// system log as it is: a live screen pauses the console alone.
void ShowLogRecords(bool show);
bool LogRecordsShown();

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CLI_LOG_CONSOLE_H_
