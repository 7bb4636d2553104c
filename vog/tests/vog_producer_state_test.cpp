// The producers' state word, driven step by step from one thread: the
// worker's side and a producer's side of the handshake in each order they
// can meet.
#include "logger/producer_state.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace vog {
namespace {

constexpr uint32_t kSleeping = ProducerState::kSleeping;
constexpr uint32_t kStopping = ProducerState::kStopping;
constexpr uint32_t kNoWorker = ProducerState::kNoWorker;

// A producer whose record comes after the worker's announcement sees it and
// wakes the worker, once however many producers saw it; the worker's wait
// then returns at once, as the word changed.
TEST(ProducerStateTest, ProducerAfterTheAnnouncementWakesTheWorkerOnce) {
  ProducerState state;
  EXPECT_EQ(state.AfterPut(), 0u);
  state.AnnounceSleep();
  const uint32_t first = state.AfterPut();
  const uint32_t second = state.AfterPut();
  ASSERT_EQ(first, kSleeping);
  ASSERT_EQ(second, kSleeping);
  state.Wake();
  EXPECT_EQ(state.Load(), 0u);
  state.Wake();  // the second producer finds the flag cleared
  EXPECT_EQ(state.Load(), 0u);
  state.Sleep();
  EXPECT_EQ(state.AfterPut(), 0u);
}

// A worker whose look after the announcement finds records stays awake, and
// a producer after that has nobody to wake.
TEST(ProducerStateTest, WorkerThatFindsRecordsStaysAwake) {
  ProducerState state;
  state.AnnounceSleep();
  state.EndSleep();
  EXPECT_EQ(state.AfterPut() & kSleeping, 0u);
  // Announcing again works as the first time.
  state.AnnounceSleep();
  EXPECT_EQ(state.AfterPut(), kSleeping);
}

// The stop reaches producers before and after their records, and ends a
// sleep at once; it stays when the worker's sleep ends.
TEST(ProducerStateTest, StopEndsTheSleepAndReachesProducers) {
  ProducerState state;
  state.AnnounceSleep();
  EXPECT_EQ(state.Stop(), kSleeping);
  state.Sleep();
  EXPECT_EQ(state.Load(), kStopping);
  EXPECT_EQ(state.BeforePut(), kStopping);
  EXPECT_EQ(state.AfterPut(), kStopping);
  EXPECT_EQ(state.Stop(), kStopping);
}

// A child after fork: no worker, awake, the stop kept.
TEST(ProducerStateTest, ResetInChild) {
  for (const bool stopped : {false, true}) {
    ProducerState state;
    state.AnnounceSleep();
    if (stopped) state.Stop();
    state.ResetInChild();
    const uint32_t stop = stopped ? kStopping : 0u;
    EXPECT_EQ(state.BeforePut(), kNoWorker | stop) << stopped;
    state.ClearNoWorker();
    EXPECT_EQ(state.BeforePut(), stop) << stopped;
  }
}

}  // namespace
}  // namespace vog
