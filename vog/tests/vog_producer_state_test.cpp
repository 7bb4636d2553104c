// The producers' state word, driven step by step from one thread.
#include "logger/producer_state.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace vog {
namespace {

constexpr uint32_t kWrap = 1u << ProducerState::kCountBits;

// The count goes across its wrap like anywhere else: the flags below it stay
// as they are, and the records queued are the difference.
TEST(ProducerStateTest, CountWrapsWithoutTouchingTheFlags) {
  for (const uint32_t first : {0u, kWrap - 3, kWrap - 1}) {
    ProducerState state(first);
    const uint32_t before = state.Stop();
    EXPECT_EQ(before & ProducerState::kFlags, 0u);
    uint32_t word = 0;
    for (int i = 0; i < 5; ++i) word = state.Count();
    EXPECT_EQ(word & ProducerState::kFlags, ProducerState::kStopping) << first;
    EXPECT_EQ(state.Queued(state.Load()), 5u) << first;
    EXPECT_EQ(state.Queued(word), 4u) << first;
    state.Took(3);
    EXPECT_EQ(state.Queued(state.Load()), 2u) << first;
    state.Uncount();
    state.Took(1);
    EXPECT_EQ(state.Queued(state.Load()), 0u) << first;
    EXPECT_EQ(state.Load() & ProducerState::kFlags, ProducerState::kStopping) << first;
  }
}

// A producer's word may trail the writers, who took records counted after
// it: that reads as an empty queue, also across the wrap.
TEST(ProducerStateTest, WordThatTrailsTheWritersReadsAsEmpty) {
  for (const uint32_t first : {0u, kWrap - 2}) {
    ProducerState state(first);
    const uint32_t trailing = state.Count();
    state.Count();
    state.Count();
    state.Took(3);
    EXPECT_EQ(state.Queued(trailing), 0u) << first;
    // The largest real queue is still read as it is.
    ProducerState full(first);
    for (uint32_t i = 0; i < 3; ++i) full.Count();
    EXPECT_EQ(full.Queued(full.Load() + (ProducerState::kMaxQueued - 3) * ProducerState::kOne),
              ProducerState::kMaxQueued);
  }
}

// The worker sleeps only on the word it saw; a record counted since makes
// the attempt fail, and the first producer after it sees the sleeping bit.
TEST(ProducerStateTest, SleepHandshake) {
  ProducerState state(kWrap - 1);
  uint32_t seen = state.Load();
  state.Count();  // counted after the worker looked
  state.Took(1);
  EXPECT_FALSE(state.TrySleep(seen));
  seen = state.Load();
  ASSERT_TRUE(state.TrySleep(seen));
  const uint32_t producer = state.Count();
  EXPECT_NE(producer & ProducerState::kSleeping, 0u);
  state.Wake();
  EXPECT_EQ(state.Load() & ProducerState::kSleeping, 0u);
  // The word changed, so the worker's wait returns at once.
  state.Sleep(seen);
  EXPECT_EQ(state.Queued(state.Load()), 1u);
}

// A child after fork: no worker, nothing counted or taken, the stop kept.
TEST(ProducerStateTest, ResetInChild) {
  ProducerState state(kWrap - 1);
  state.Count();
  state.ResetInChild();
  EXPECT_EQ(state.Load(), ProducerState::kNoWorker);
  state.ClearNoWorker();
  EXPECT_EQ(state.Load(), 0u);
  state.Stop();
  state.Count();
  state.ResetInChild();
  EXPECT_EQ(state.Load(), ProducerState::kNoWorker | ProducerState::kStopping);
  EXPECT_EQ(state.Queued(state.Load()), 0u);
}

}  // namespace
}  // namespace vog
