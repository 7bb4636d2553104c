// The exporter's worker pool: how many tasks it takes while every worker is
// busy, that it refuses the rest at once, and that what it took runs.
#include "http/bounded_task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "testing/eventually.h"

namespace ovra::monitor {
namespace {

// Holds the tasks until it opens; opening twice is harmless.
class Gate {
 public:
  void Wait() { open_.wait(false); }
  void Open() {
    open_ = true;
    open_.notify_all();
  }

 private:
  std::atomic<bool> open_{false};
};

// Opens `gate` when it goes: declared after the queue, it lets the tasks end
// before the queue joins its workers, also when an assertion ends the test.
struct OpenOnExit {
  Gate& gate;
  ~OpenOnExit() { gate.Open(); }
};

TEST(BoundedTaskQueue, TakesOneTaskPerWorkerAndPendingSlotThenRefusesAtOnce) {
  const struct {
    size_t threads;
    size_t max_pending;
  } cases[] = {{1, 1}, {2, 3}, {4, 1}, {3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.max_pending << " pending");
    Gate gate;  // keeps every task waiting until the pushes are done
    std::atomic<size_t> started{0};
    std::atomic<size_t> finished{0};
    const auto task = [&] {
      ++started;
      gate.Wait();
      ++finished;
    };
    size_t taken = 0;
    {
      BoundedTaskQueue queue(c.threads, c.max_pending);
      const OpenOnExit opener{gate};
      // Every worker busy first, so that what follows can only wait. One at
      // a time: a task counts as pending until a worker has taken it.
      for (size_t i = 0; i < c.threads; ++i) {
        ASSERT_TRUE(queue.TryPush(task));
        ASSERT_TRUE(ovra_testing::Eventually(std::chrono::seconds(10),
                                             [&] { return started == i + 1; }));
      }
      taken = c.threads;
      for (size_t i = 0; i < c.max_pending; ++i) {
        EXPECT_TRUE(queue.TryPush(task)) << "pending " << i;
        ++taken;
      }
      const auto before = std::chrono::steady_clock::now();
      EXPECT_FALSE(queue.TryPush(task));
      EXPECT_FALSE(queue.TryPush(task));
      EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1))
          << "a refusal never waits for a worker";
      EXPECT_EQ(started, c.threads) << "nothing runs beyond the workers";
      gate.Open();
    }  // the destructor runs what was queued
    EXPECT_EQ(finished, taken);
  }
}

}  // namespace
}  // namespace ovra::monitor
