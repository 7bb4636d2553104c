// Reads the logger's console output in tests: captures what the process
// writes to standard output (fd 1) around an action and parses the log lines
// out of it.
#ifndef OVRA_SERVICE_TESTS_LOG_CAPTURE_H_
#define OVRA_SERVICE_TESTS_LOG_CAPTURE_H_

#include <functional>
#include <string>
#include <vector>

namespace tallix::ovra_service::test_support {

// One console line of the logger, colours stripped.
struct LogRecord {
  std::string level;  // "ERROR", "FATAL", ...
  std::string file;
  int line = 0;
  std::string tag;
  std::string message;
};

// Everything written to standard output while `action` ran, including the
// records that the calling thread logged (the logger is flushed first). The
// output is passed on to standard output afterwards as well.
std::string CaptureStdout(const std::function<void()>& action);

// The log records among `output`'s lines; other lines are skipped.
std::vector<LogRecord> ParseLogRecords(const std::string& output);

// The source statement that starts at `line` of `file` (a path from the
// project's root), up to and including its first ';'.
std::string SourceStatement(const std::string& file, int line);

}  // namespace tallix::ovra_service::test_support

#endif  // OVRA_SERVICE_TESTS_LOG_CAPTURE_H_
