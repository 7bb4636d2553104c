// Logging in a child made by fork(), seen from a child process that forks.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VOG_SANITIZED_FORK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VOG_SANITIZED_FORK 1
#endif
#endif

namespace vog {
namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Ten children are forked while a thread of the parent keeps the worker busy.
// Each child logs, flushes, logs again and exits through exit(): nothing may
// hang, each child's records are written once, and the parent's record from
// before the forks is not written again by any child.
TEST(ForkTest, ChildrenLogFlushAndExitWhileTheParentGoesOn) {
#ifdef VOG_SANITIZED_FORK
  // ThreadSanitizer does not support threads started in the child of a
  // threaded process, and the sanitizers' allocator can be left locked in
  // the child by a parent's thread that was allocating at the fork.
  GTEST_SKIP() << "the sanitizers' runtime does not support this fork";
#endif
  const testing::HelperResult result = testing::RunHelper({"fork"});
  ASSERT_EQ(result.exit_code, 0) << "a child hung or failed\n" << result.err;
  EXPECT_EQ(Count(result.out, "fork: before the forks\n"), 1u) << result.out;
  EXPECT_EQ(Count(result.out, "fork: after the forks\n"), 1u) << result.out;
  for (int child = 0; child < 10; ++child) {
    const std::string name = "fork: child " + std::to_string(child);
    EXPECT_EQ(Count(result.out, name + " flushes\n"), 1u) << name;
    EXPECT_EQ(Count(result.out, name + " exits\n"), 1u) << name;
  }
  EXPECT_EQ(Count(result.out, "busy: "), 0u);
}

// Two threads log while children are forked early and late: every record is
// written once, in its thread's order, and nothing hangs. Without fork under
// the sanitizers (see above).
TEST(ForkTest, ThreadsLogWhileChildrenFork) {
#ifdef VOG_SANITIZED_FORK
  const std::vector<std::string> args = {"forks-while-logging"};
#else
  const std::vector<std::string> args = {"forks-while-logging", "fork"};
#endif
  const testing::HelperResult result = testing::RunHelper(args, {"VOG_QUEUE_LIMIT=0"});
  ASSERT_EQ(result.exit_code, 0) << "a child hung or failed\n" << result.err;
  std::array<int, 2> next{};
  int children = 0;
  int last = 0;
  for (const std::string& line : testing::Lines(result.out)) {
    if (line.find("forks: child ") != std::string::npos) {
      ++children;
      continue;
    }
    if (line.find("forks: last") != std::string::npos) {
      ++last;
      continue;
    }
    // A switch record that the worker has not taken before exit is left to
    // the teardown, which writes it as a line of its own.
    if (line.find("vog.syslog: ") != std::string::npos) continue;
    const size_t at = line.find("forks: ");
    ASSERT_NE(at, std::string::npos) << line;
    int thread = -1;
    int n = -1;
    ASSERT_EQ(std::sscanf(line.c_str() + at + 7, "%d %d", &thread, &n), 2) << line;
    ASSERT_TRUE(thread == 0 || thread == 1) << line;
    ASSERT_EQ(n, next[thread]) << "thread " << thread;
    ++next[thread];
  }
  EXPECT_EQ(next[0], 2000);
  EXPECT_EQ(next[1], 2000);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(children, args.size() == 2 ? 200 : 0);
}

// With standard output a pipe that nobody reads, the worker is blocked on
// it when the process forks: the fork does not wait for it, and the child
// logs to a file of its own, only its own records.
TEST(ForkTest, ForkDoesNotWaitForAStalledConsole) {
#ifdef VOG_SANITIZED_FORK
  GTEST_SKIP() << "the sanitizers' runtime does not support this fork";
#endif
  const std::string child_file =
      (std::filesystem::temp_directory_path() / ("vog_stalled_fork_" + std::to_string(getpid()))).string();
  std::ofstream(child_file).close();
  const testing::HelperResult result =
      testing::RunHelper({"stalled-fork", child_file}, {"VOG_EXIT_STALL_MS=200"});
  std::ifstream in(child_file);
  std::stringstream child_out;
  child_out << in.rdbuf();
  std::filesystem::remove(child_file);
  ASSERT_EQ(result.exit_code, 0) << "the child hung or failed\n" << result.err;
  long fork_us = -1;
  for (const std::string& line : testing::Lines(result.err)) std::sscanf(line.c_str(), "fork-us %ld", &fork_us);
  ASSERT_GE(fork_us, 0) << result.err;
  // Typically well under a millisecond; the margin is for a loaded machine.
  EXPECT_LT(fork_us, 100'000);
  const std::vector<std::string> lines = testing::Lines(child_out.str());
  ASSERT_EQ(lines.size(), 3u) << child_out.str();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(lines[i].find("child: record " + std::to_string(i)), std::string::npos) << lines[i];
  }
}

}  // namespace
}  // namespace vog
