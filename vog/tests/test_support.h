// Helpers shared by the logger's tests: capturing standard output and
// running the helper program in a child process.
#ifndef VOG_TESTS_TEST_SUPPORT_H_
#define VOG_TESTS_TEST_SUPPORT_H_

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/stdout_capture.h"

namespace vog::testing {

struct HelperResult {
  pid_t pid = -1;
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// How the helper's standard output starts: captured, or closed.
enum class HelperStdout { kCaptured, kClosed };

// Runs the helper program with `args` and extra environment `env` (NAME=value
// entries) besides this process's own, less NO_COLOR; waits for it and
// collects its standard output and error.
HelperResult RunHelper(const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {},
                       HelperStdout stdout_mode = HelperStdout::kCaptured);

// Splits text into lines without their newlines.
std::vector<std::string> Lines(const std::string& text);

// Whether each of `lines` holds "order: <thread> <n>" with a thread below
// counts.size() and each thread's n counting up from 0 by one, with no gap,
// repeat or swap; `counts` gets each thread's number of lines.
::testing::AssertionResult InThreadOrder(const std::vector<std::string>& lines, std::vector<int>& counts);

}  // namespace vog::testing

#endif  // VOG_TESTS_TEST_SUPPORT_H_
