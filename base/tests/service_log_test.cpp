/*
 * Checks which level names are accepted, and where log lines go for each kind of output and
 * environment. A pseudo-terminal and a pipe serve as the two kinds of output, and ScopedVariable
 * sets the environment for one case at a time. Only the decision is tested: the logger itself is
 * never set up here.
 */
#include "base/service_log.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ovra {
namespace {

TEST(ServiceLog, LevelNames) {
  EXPECT_EQ(ParseLogLevel("debug"), vog::DEBUG);
  EXPECT_EQ(ParseLogLevel("info"), vog::INFO);
  EXPECT_EQ(ParseLogLevel("warn"), vog::WARN);
  EXPECT_EQ(ParseLogLevel("error"), vog::ERROR);
  // Near misses: the empty text, another case, a longer word, names outside the four, and a
  // trailing space, which is not trimmed.
  for (const char* refused : {"", "Info", "warning", "trace", "fatal", "info "}) {
    EXPECT_FALSE(ParseLogLevel(refused).has_value()) << refused;
  }
}

// Sets or unsets an environment variable for one scope.
class ScopedVariable {
 public:
  // A null value removes the variable, so a case that needs it unset also holds when the test
  // itself was started with it set.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Removes the variable rather than restoring an earlier value, so nothing set by one case
  // reaches the next.
  ~ScopedVariable() { unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Keeps the pointer, not a copy: the name must outlive the object, as the string literals used
  // below do.
  const char* name_;
};

// The journal must get each line once: a terminal outside systemd is the
// only output the system log is added to.
TEST(ServiceLog, OutputsByWhereTheLinesGo) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Some environments offer no pseudo-terminals; the test is then skipped instead of failing.
  if (terminal < 0) GTEST_SKIP() << "no pseudo-terminal";
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  struct Case {
    int fd;
    const char* journal_stream;
    const char* no_color;
    bool system_log;
    bool colour;
  };
  const Case cases[] = {
      {terminal, nullptr, nullptr, true, true},
      {terminal, "8:12345", nullptr, false, true},  // a terminal under systemd
      {terminal, nullptr, "1", true, false},
      {terminal, "", "", true, true},               // empty counts as unset
      {pipe_fds[1], nullptr, nullptr, false, false},
      {pipe_fds[1], "8:12345", nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fd " << c.fd << " JOURNAL_STREAM "
                                      << (c.journal_stream ? c.journal_stream : "(unset)")
                                      << " NO_COLOR " << (c.no_color ? c.no_color : "(unset)"));
    // Both variables must be in place before ServiceLogOutputs runs, since it reads the
    // environment on each call.
    const ScopedVariable journal("JOURNAL_STREAM", c.journal_stream);
    const ScopedVariable no_color("NO_COLOR", c.no_color);
    const LogOutputs outputs = ServiceLogOutputs(c.fd);
    EXPECT_EQ(outputs.system_log, c.system_log);
    EXPECT_EQ(outputs.colour, c.colour);
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  close(terminal);
}

}  // namespace
}  // namespace ovra
