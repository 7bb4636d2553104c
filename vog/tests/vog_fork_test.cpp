// Logging in a child made by fork(), seen from a child process that forks.
#include <string>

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

}  // namespace
}  // namespace vog
