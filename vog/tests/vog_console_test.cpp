// The console output of the logger, checked in this process.
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "logger/logger.h"
#include "logger/vog.h"
#include "test_support.h"
#include "testing/eventually.h"
#include "testing/thread_state.h"

namespace vog {
namespace {

using ovra_testing::Eventually;
using ovra_testing::StdoutCapture;
using testing::Lines;

// These tests log through Vogger's static calls, collect the bytes that arrive on descriptor 1 and
// compare the lines once Tail has cut off the time stamp. Level, quiet flag, colour and console
// descriptor are state of the whole process, so the fixture sets the first three again before each
// test, and a test that moves the descriptor puts it back itself. Records are written by a worker
// thread, which is why the captures are given Vogger::Flush and why some tests hold the worker to
// separate logging from writing. The choice between colour and NO_COLOR is checked in a helper
// process with an environment of its own.
const std::regex kStamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
// 10 bytes of date, a space, 8 of time and 4 for the point and milliseconds: 10 + 1 + 8 + 4 = 23.
constexpr size_t kStampSize = 23;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests look at the console only; keep their records out of the
    // machine's system log.
    Vogger::DisableSyslog();
    // Must come before SetLevel, which reads this variable and would let it override DEBUG.
    unsetenv("VOG_DEFAULT_LEVEL");
    Vogger::SetLevel(DEBUG);
    Vogger::SetQuiet(false);
    // An explicit choice beats a NO_COLOR in the environment of the test run; the expected lines
    // below contain the colour sequences.
    Vogger::SetConsoleColor(true);
  }
};

// The line without its time stamp, after checking the stamp's shape.
std::string Tail(const std::string& line) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
  EXPECT_GE(line.size(), kStampSize);
  EXPECT_TRUE(std::regex_match(line.substr(0, kStampSize), kStamp)) << line;
  return line.substr(kStampSize);
}

TEST_F(ConsoleTest, LineIsExactForEveryLevelAndForLevelsWithoutName) {
  // The map iterates by signed key, from INT32_MIN + 1 over -1 up to 6. Logging and checking both
  // walk it, so the n-th line belongs to the n-th entry. Without a name there are 7 spaces before
  // the colour sequence: the separator, the 5 of padding and another separator.
  const std::map<int32_t, std::string> expected = {
      {TRACE, " \x1b[38;2;000;000;255mTRACE\x1b[0m \x1b[38;2;112;128;144mconn:33\x1b[0m net.conn: link down"},
      {DEBUG, " \x1b[38;2;000;255;255mDEBUG\x1b[0m \x1b[38;2;112;128;144mconn:33\x1b[0m net.conn: link down"},
      {INFO, " \x1b[38;2;000;128;000mINFO\x1b[0m \x1b[38;2;112;128;144mconn:33\x1b[0m net.conn: link down"},
      {WARN, " \x1b[38;2;255;255;000mWARN\x1b[0m \x1b[38;2;112;128;144mconn:33\x1b[0m net.conn: link down"},
      {ERROR, " \x1b[38;2;255;000;000mERROR\x1b[0m \x1b[38;2;112;128;144mconn:33\x1b[0m net.conn: link down"},
      {FATAL, " \x1b[38;2;255;000;255mFATAL\x1b[0m \x1b[38;2;112;128;144mconn:33\x1b[0m net.conn: link down"},
      // No name: the empty level text is padded to the field's width of 5.
      {6, "       \x1b[38;2;112;128;144mconn:33\x1b[0m net.conn: link down"},
      {-1, "       \x1b[38;2;112;128;144mconn:33\x1b[0m net.conn: link down"},
      {INT32_MIN + 1, "       \x1b[38;2;112;128;144mconn:33\x1b[0m net.conn: link down"},
  };
  // The lowest possible threshold, so that even level INT32_MIN + 1 is written.
  Vogger::SetLevel(static_cast<VogLevel>(INT32_MIN));
  StdoutCapture capture(&Vogger::Flush);
  for (const auto& [level, tail] : expected) {
    Vogger::Log(static_cast<VogLevel>(level), "net.conn", "conn", 33, "link %s", "down");
  }
  const std::vector<std::string> lines = Lines(capture.Finish());
  // ASSERT, since the loop below indexes lines by the number of expected entries.
  ASSERT_EQ(lines.size(), expected.size());
  size_t i = 0;
  for (const auto& [level, tail] : expected) EXPECT_EQ(Tail(lines[i++]), tail) << "level " << level;
}

TEST_F(ConsoleTest, EmptyTagAndOverlongMessage) {
  const std::string long_text(1100, 'x');
  StdoutCapture capture(&Vogger::Flush);
  Vogger::Log(ERROR, "", "conn", 33, "%s", long_text.c_str());
  const std::vector<std::string> lines = Lines(capture.Finish());
  ASSERT_EQ(lines.size(), 1u);
  // An empty tag still leaves its colon, hence the space before it. Of the 1100 bytes of the
  // message 1023 are kept and the last 77 are dropped.
  EXPECT_EQ(Tail(lines[0]), " \x1b[38;2;255;000;000mERROR\x1b[0m \x1b[38;2;112;128;144mconn:33\x1b[0m : " +
                                std::string(1023, 'x'));
}

// Parses "YYYY-mm-dd HH:MM:SS.mmm" (local time) into milliseconds since the epoch.
int64_t StampMillis(const std::string& line) {
  std::tm local{};
  // On success rest points at the point before the milliseconds, so rest + 1 is their first digit.
  const char* rest = strptime(line.c_str(), "%Y-%m-%d %H:%M:%S", &local);
  EXPECT_NE(rest, nullptr) << line;
  // Lets mktime find out whether daylight saving time applies; the zero from the initialiser would
  // claim that it does not.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local)) * 1000 + std::stoi(std::string(rest + 1, 3));
}

int64_t NowMillis() {
  // Cut to whole milliseconds like the stamp. With microseconds kept, a record logged within the
  // same millisecond as `before` could seem to be older than it.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(ConsoleTest, StampSaysWhenTheRecordWasLoggedNotWhenItWasWritten) {
  StdoutCapture capture(&Vogger::Flush);
  // Keeps the record in the queue until the clock has moved on, so that logging and writing fall
  // into different seconds.
  Logger::instance().HoldWorker(true);
  const int64_t before = NowMillis();
  Vogger::Log(ERROR, "t", "f", 1, "late");
  const int64_t after = NowMillis();
  // Until the clock reads another second: a stamp taken when the record is
  // written would then differ from any time it could have been logged at,
  // down to its seconds.
  ASSERT_TRUE(Eventually(std::chrono::seconds(5), [&] { return NowMillis() / 1000 > after / 1000; }));
  Logger::instance().HoldWorker(false);
  const std::vector<std::string> lines = Lines(capture.Finish());
  ASSERT_EQ(lines.size(), 1u);
  const int64_t stamp = StampMillis(lines[0]);
  // If `after` is 12,340 ms, the record is written at 13,000 ms or later, so a stamp taken at
  // writing would exceed the upper bound.
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

TEST_F(ConsoleTest, ThresholdAppliesWhenTheRecordIsWritten) {
  StdoutCapture capture(&Vogger::Flush);
  Vogger::SetLevel(WARN);
  Vogger::Log(WARN, "t", "f", 1, "at threshold");
  Vogger::Log(INFO, "t", "f", 1, "one below");
  // Written, or not, at WARN before the threshold comes down again: a slow
  // worker would otherwise write it at INFO.
  Vogger::Flush();
  Vogger::SetLevel(INFO);
  Logger::instance().HoldWorker(true);
  Vogger::Log(INFO, "t", "f", 1, "queued, then threshold raised");
  Vogger::SetLevel(WARN);
  Logger::instance().HoldWorker(false);
  Vogger::Log(ERROR, "t", "f", 1, "after");
  const std::vector<std::string> lines = Lines(capture.Finish());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("t: at threshold"), std::string::npos);
  EXPECT_NE(lines[1].find("t: after"), std::string::npos);
}

// The call site's macros pass their own file and line; below the threshold
// they evaluate neither tag nor arguments.
TEST_F(ConsoleTest, MacrosCarryTheirPlaceAndSkipBelowTheThreshold) {
  StdoutCapture capture(&Vogger::Flush);
  Vogger::SetLevel(WARN);
  int evaluated = 0;
  const auto tag = [&evaluated] {
    ++evaluated;
    return "m";
  };
  VOG_INFO(tag(), "%d", ++evaluated);
  VOG_LOG(DEBUG, tag(), "%d", ++evaluated);
  EXPECT_EQ(evaluated, 0);
  const int line = __LINE__ + 1;
  VOG_WARN(tag(), "at %s", "threshold");
  VOG_LOG(ERROR, "m", "no arguments");
  EXPECT_EQ(evaluated, 1);
  const std::vector<std::string> lines = Lines(capture.Finish());
  ASSERT_EQ(lines.size(), 2u);
  const std::string place = std::string(__FILE__) + ":";
  EXPECT_NE(lines[0].find(place + std::to_string(line) + "\x1b[0m m: at threshold"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(place + std::to_string(line + 1) + "\x1b[0m m: no arguments"), std::string::npos)
      << lines[1];
}

TEST_F(ConsoleTest, EnvironmentOverridesTheLevelAtEachSetLevel) {
  // Leading blanks and one sign are accepted and text after the digits is ignored, so "3abc" gives
  // 3. Without a number, or with one outside int32_t, the argument of SetLevel counts: 2147483647
  // is taken, 2147483648 leaves INFO.
  const struct {
    const char* value;
    int32_t level;
  } cases[] = {
      {"3", WARN},     {"3abc", WARN},   {"  3", WARN},        {"\t+4", ERROR}, {"-2", -2},
      {"9", 9},        {"abc", INFO},    {"", INFO},           {"+-3", INFO},   {"-", INFO},
      {"2147483647", INT32_MAX}, {"2147483648", INFO}, {"-2147483648", INT32_MIN}, {"99999999999999999999", INFO},
  };
  for (const auto& c : cases) {
    setenv("VOG_DEFAULT_LEVEL", c.value, 1);
    // A different level first: for a value that is not usable, the second call must replace TRACE
    // by INFO, so a level left from the case before cannot pass for the result.
    Vogger::SetLevel(TRACE);
    Vogger::SetLevel(INFO);
    EXPECT_EQ(Vogger::GetLevel(), c.level) << "VOG_DEFAULT_LEVEL=\"" << c.value << "\"";
  }
  unsetenv("VOG_DEFAULT_LEVEL");
  // With the variable gone the argument counts again, which shows that its value is not remembered
  // from an earlier call.
  Vogger::SetLevel(TRACE);
  EXPECT_EQ(Vogger::GetLevel(), TRACE);

  // A threshold of 9 silences every record.
  setenv("VOG_DEFAULT_LEVEL", "9", 1);
  Vogger::SetLevel(TRACE);
  // The level stays 9, because the variable matters only while SetLevel runs.
  unsetenv("VOG_DEFAULT_LEVEL");
  StdoutCapture capture(&Vogger::Flush);
  Vogger::Log(FATAL, "t", "f", 1, "silenced");
  EXPECT_EQ(capture.Finish(), "");
}

TEST_F(ConsoleTest, QuietFlagSilencesTheWorker) {
  StdoutCapture capture(&Vogger::Flush);
  Vogger::SetQuiet(true);
  Vogger::Log(FATAL, "t", "f", 1, "quiet");
  // Finish comes before the flag is cleared, so that the worker meets the record while it is still
  // quiet.
  EXPECT_EQ(capture.Finish(), "");
  Vogger::SetQuiet(false);
  Vogger::Log(FATAL, "t", "f", 1, "loud");
  EXPECT_NE(capture.Finish().find("t: loud"), std::string::npos);
}

// Reads what is waiting in a pipe without blocking.
std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  // Needs a non-blocking descriptor: the pipe's write end is still open, so an empty pipe gives -1
  // here, which ends the loop, where a blocking read would wait forever.
  for (ssize_t size; (size = read(fd, buffer, sizeof(buffer))) > 0;) text.append(buffer, static_cast<size_t>(size));
  return text;
}

TEST_F(ConsoleTest, ConsoleLinesGoToTheDescriptorSetLast) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK), 0);
  StdoutCapture capture(&Vogger::Flush);
  Vogger::SetConsoleFd(pipe_fds[1]);
  Vogger::Log(ERROR, "t", "f", 1, "to the pipe");
  // The record has to be out before the descriptor changes, or it could follow the new one.
  Vogger::Flush();
  // With -1 the line is dropped: "nowhere" may appear neither in the pipe nor on standard output,
  // hence one line in each.
  Vogger::SetConsoleFd(-1);
  Vogger::Log(ERROR, "t", "f", 1, "nowhere");
  Vogger::Flush();
  // SetUp does not reset the descriptor, so later tests depend on this line.
  Vogger::SetConsoleFd(STDOUT_FILENO);
  Vogger::Log(ERROR, "t", "f", 1, "back on standard output");
  const std::vector<std::string> on_stdout = Lines(capture.Finish());
  const std::vector<std::string> in_pipe = Lines(Drain(pipe_fds[0]));
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  ASSERT_EQ(in_pipe.size(), 1u);
  EXPECT_EQ(Tail(in_pipe[0]), " \x1b[38;2;255;000;000mERROR\x1b[0m \x1b[38;2;112;128;144mf:1\x1b[0m t: to the pipe");
  ASSERT_EQ(on_stdout.size(), 1u);
  EXPECT_NE(on_stdout[0].find("t: back on standard output"), std::string::npos);
}

// The drain and the console sink as the engine offers them to its callers:
// a held record is queued, the drain writes it (quiet or not), and the sink
// writes one line at once.
TEST_F(ConsoleTest, DrainAndConsoleSinkWriteAtOnce) {
  Logger& engine = Logger::instance();
  Vogger::Flush();  // SetUp's switch record is out of the way
  StdoutCapture capture(&Vogger::Flush);
  engine.HoldWorker(true);
  Vogger::SetQuiet(true);
  Vogger::Log(ERROR, "t", "f", 1, "held");
  // Kept in a variable and checked after Finish: gtest prints failures to standard output, which
  // is being captured here.
  const bool empty_while_held = engine.IsLogBufferEmpty();
  // The worker is held, so it is this call that has to write the record, in spite of the quiet
  // flag.
  engine.ResetLogBuffer();
  const bool empty_after_drain = engine.IsLogBufferEmpty();
  engine.HoldWorker(false);
  Vogger::SetQuiet(false);
  const LogEvent event({"direct", "conn", 33, WARN, "net.conn", LogKind::kOrdinary, 0});
  // Goes straight to the sink without the queue; its line comes second because the drain has
  // already written the held record.
  Logger::LogToStdout(event);
  const std::vector<std::string> lines = Lines(capture.Finish());
  EXPECT_FALSE(empty_while_held);
  EXPECT_TRUE(empty_after_drain);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Tail(lines[0]), " \x1b[38;2;255;000;000mERROR\x1b[0m \x1b[38;2;112;128;144mf:1\x1b[0m t: held");
  EXPECT_EQ(Tail(lines[1]), " \x1b[38;2;255;255;000mWARN\x1b[0m \x1b[38;2;112;128;144mconn:33\x1b[0m net.conn: direct");
}

// Colour by default; plain text when NO_COLOR is set and not empty, or when
// the program asks for it; a program's explicit choice beats NO_COLOR.
TEST(ConsoleColorTest, NoColorAndSetConsoleColorChooseTheLineBytes) {
  const std::vector<std::string> colored = {
      " \x1b[38;2;000;128;000mINFO\x1b[0m \x1b[38;2;112;128;144mconn:33\x1b[0m net.conn: link down",
      "       \x1b[38;2;112;128;144mconn:34\x1b[0m net.conn: no name"};
  // Here the padding shows: "INFO" is filled up to 5 and followed by the separator, giving two
  // spaces, where the coloured form has one.
  const std::vector<std::string> plain = {" INFO  conn:33 net.conn: link down", "       conn:34 net.conn: no name"};
  // RunHelper removes an inherited NO_COLOR, so an empty env really means unset. An empty
  // NO_COLOR= counts as unset too, and "on" wins over NO_COLOR=yes. The tails are references to
  // the two vectors above.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const std::vector<std::string>& tails;
  } cases[] = {
      {{"color"}, {}, colored},
      {{"color"}, {"NO_COLOR="}, colored},
      {{"color"}, {"NO_COLOR=1"}, plain},
      {{"color", "off"}, {}, plain},
      {{"color", "on"}, {"NO_COLOR=yes"}, colored},
  };
  for (const auto& c : cases) {
    const std::string name = ::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env);
    const testing::HelperResult result = testing::RunHelper(c.args, c.env);
    ASSERT_EQ(result.exit_code, 0) << name << "\n" << result.err;
    std::vector<std::string> tails;
    for (const std::string& line : Lines(result.out)) tails.push_back(Tail(line));
    EXPECT_EQ(tails, c.tails) << name;
  }
}

// Without a Flush and without any later record, each record still reaches fd 1
// soon: right away while the worker is awake, and after it has gone to sleep.
TEST_F(ConsoleTest, RecordIsWrittenPromptlyWithoutFollowUp) {
  StdoutCapture capture(&Vogger::Flush);
  // Looks at Contents while the capture goes on; Finish would flush and so hide a worker that
  // nobody wakes.
  const auto appears = [&](const std::string& text) {
    return Eventually(std::chrono::seconds(10),
                      [&] { return capture.Contents().find(text) != std::string::npos; });
  };
  Vogger::Log(ERROR, "t", "f", 1, "first");
  EXPECT_TRUE(appears("t: first"));
  // The worker runs out of records and sleeps until the next one comes.
  ASSERT_TRUE(Eventually(std::chrono::seconds(10),
                         [] { return ovra_testing::ThreadWaitsIn("vog", "futex"); }));
  // Logged only once the worker sleeps, so this record has to wake it; logged earlier, it might be
  // picked up by a worker still awake.
  Vogger::Log(ERROR, "t", "f", 1, "second");
  EXPECT_TRUE(appears("t: second"));
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Sanitizers slow down every call: with four threads this makes 12,000 records instead of 100,000.
constexpr int kRecordsPerThread = 3000;
#else
constexpr int kRecordsPerThread = 25000;
#endif

TEST_F(ConsoleTest, ManyThreadsEachRecordOnceAndInOrder) {
  constexpr int kThreads = 4;
  StdoutCapture capture(&Vogger::Flush);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRecordsPerThread; ++i) Vogger::Log(INFO, "stress", "f", 1, "%d %d", t, i);
      // Each thread flushes while others may still be logging, so flushes and new records overlap.
      Vogger::Flush();
    });
  }
  // Joined before any ASSERT can leave the test, since destroying a joinable std::thread ends the
  // process.
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> lines = Lines(capture.Finish());
  // The number expected next from each thread. Lines of different threads may mix freely; only the
  // order within a thread is checked.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    const size_t at = line.find("stress: ");
    ASSERT_NE(at, std::string::npos) << line;
    int t = -1;
    int i = -1;
    // 8 is the length of "stress: ", so the scan starts at the thread's number.
    ASSERT_EQ(std::sscanf(line.c_str() + at + 8, "%d %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    // After "2 0" thread 2 must continue with 1: another "2 0" is a repeat and "2 2" a gap, and
    // both stop here.
    ASSERT_EQ(i, next[t]) << "thread " << t << " out of order or repeated";
    ++next[t];
  }
  // Records missing at the end of a thread's sequence leave no gap for the loop to notice; only
  // the final count shows them.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kRecordsPerThread) << "thread " << t;
}

}  // namespace
}  // namespace vog
