/*
 * Runs an action while capturing stdout, parses log records out of captured text, and fetches the
 * source statement that starts at a given line, such as the one a log record points to.
 */
#include "log_capture.h"


#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "logger/vog.h"
#include "testing/stdout_capture.h"

namespace tallix::ovra_service::test_support {

std::string CaptureStdout(const std::function<void()>& action) {
  std::string contents;
  {
    ovra_testing::StdoutCapture capture(&vog::Vogger::Flush);
    action();
    contents = capture.Finish();
  }
  // Shown again, so that the test's own output (a failed expectation inside
  // the action, say) is not lost.
  std::fwrite(contents.data(), 1, contents.size(), stdout);
  std::fflush(stdout);
  return contents;
}

std::vector<LogRecord> ParseLogRecords(const std::string& output) {
  // Colour codes must go first: kLine is anchored at the date, so a leading "\x1b[31m" would
  // prevent the match.
  static const std::regex kColour("\x1b\\[[0-9;]*m");
  // "{date} {time}.{ms} {level} {file}:{line} {tag}: {message}"
  static const std::regex kLine(
      R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (\S+) (\S+):(\d+) (.*?): (.*)$)");
  std::vector<LogRecord> records;
  std::istringstream lines(std::regex_replace(output, kColour, ""));
  std::string text;
  while (std::getline(lines, text)) {
    std::smatch match;
    // Lines of another shape, such as plain printf output, are skipped.
    if (std::regex_match(text, match, kLine)) {
      records.push_back(LogRecord{match[1], match[2], std::stoi(match[3]),
                                  match[4], match[5]});
    }
  }
  return records;
}

std::string SourceStatement(const std::string& file, int line) {
  std::ifstream source(std::string(OVRA_SOURCE_ROOT) + "/" + file);
  std::string text;
  for (int number = 1; number < line && std::getline(source, text); ++number) {
  }
  std::string statement;
  while (statement.find(';') == std::string::npos &&
         std::getline(source, text)) {
    statement += text + "\n";
  }
  // Without a semicolon find gives npos, and npos + 1 wraps to 0, so an unreadable file or a line
  // past its end yields an empty string.
  return statement.substr(0, statement.find(';') + 1);
}

}  // namespace tallix::ovra_service::test_support
