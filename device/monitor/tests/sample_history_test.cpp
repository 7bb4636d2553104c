/*
 * Pins down which sampling rounds SampleHistory keeps and which of them a time window returns. The
 * tests add rounds that differ only in their stamp, then compare the stamps that Window() yields,
 * oldest first. Adding a round is what makes others go: those too old beside the newest, and those
 * stamped later than the new one. No clock is read, so time is whatever the stamps say.
 */
#include "monitor/sample_history.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace ovra_device {
namespace {

using Stamps = std::vector<uint64_t>;

SamplingRound RoundAt(uint64_t timestamp) {
  SamplingRound round;
  round.timestamp = timestamp;
  round.memory = MemorySample{1, 2};
  return round;
}

Stamps StampsOf(SampleHistory::Range range) {
  Stamps stamps;
  for (const SamplingRound& round : range) stamps.push_back(round.timestamp);
  return stamps;
}

Stamps All(const SampleHistory& history) {
  return StampsOf(history.Window(0, std::numeric_limits<uint64_t>::max()));
}

TEST(SampleHistoryTest, WindowHoldsExactlyTheRoundsBetweenItsInclusiveEdges) {
  // The keep time is larger than the stamps, so a limit of 100 - 600 must not wrap to a huge
  // unsigned value and drop the rounds.
  SampleHistory history(std::chrono::seconds(600));
  for (uint64_t stamp : {100, 101, 102, 105}) history.Add(RoundAt(stamp));

  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Reversed edges must give an empty range, not a begin past its end, which the loop in
  // StampsOf() would run away from.
  const struct {
    uint64_t start;
    uint64_t end;
    Stamps stamps;
  } cases[] = {
      {101, 101, {101}},                // start = end = a sample's time
      {101, 102, {101, 102}},           // both edges included
      {102, 104, {102}},                // end between samples
      {103, 104, {}},                   // a gap between samples
      {0, 99, {}},                      // all before
      {106, kMax, {}},                  // all after
      {0, kMax, {100, 101, 102, 105}},  // everything, oldest first
      {102, 101, {}},                   // start > end
      {kMax, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StampsOf(history.Window(c.start, c.end)), c.stamps)
        << "[" << c.start << ", " << c.end << "]";
  }
}

TEST(SampleHistoryTest, EmptyHistoryHasNoRoundsAndNoNewest) {
  SampleHistory history(std::chrono::seconds(600));
  EXPECT_TRUE(All(history).empty());
  // Null stands for "no round yet", so a caller has to test the pointer before using it.
  EXPECT_EQ(history.Newest(), nullptr);
}

TEST(SampleHistoryTest, RoundsOlderThanTheKeepTimeBeforeTheNewestAreForgotten) {
  SampleHistory history(std::chrono::seconds(10));
  for (uint64_t stamp : {100, 101, 105}) history.Add(RoundAt(stamp));
  EXPECT_EQ(All(history), (Stamps{100, 101, 105}));

  history.Add(RoundAt(111));  // keeps 101 (exactly 10 s old), forgets 100
  EXPECT_EQ(All(history), (Stamps{101, 105, 111}));
  ASSERT_NE(history.Newest(), nullptr);
  EXPECT_EQ(history.Newest()->timestamp, 111u);

  // The limit moves to 1000 - 10 = 990, so a single Add() drops three rounds at once.
  history.Add(RoundAt(1000));
  EXPECT_EQ(All(history), (Stamps{1000}));
}

TEST(SampleHistoryTest, RoundsInTheSameSecondAreAllKept) {
  // A keep time of 0 still keeps rounds of age 0: both stamped 7 stay until the round at 8 makes
  // them one second old.
  SampleHistory history(std::chrono::seconds(0));
  history.Add(RoundAt(7));
  history.Add(RoundAt(7));
  EXPECT_EQ(All(history), (Stamps{7, 7}));
  history.Add(RoundAt(8));
  EXPECT_EQ(All(history), (Stamps{8}));
}

TEST(SampleHistoryTest, ClockSetBackDropsTheRoundsStampedAfterTheNewOne) {
  SampleHistory history(std::chrono::seconds(600));
  for (uint64_t stamp : {100, 200, 300}) history.Add(RoundAt(stamp));
  // 300 lies after the new stamp and goes, which keeps the stamps ascending; 100 and 200 are
  // within 600 s and stay.
  history.Add(RoundAt(250));
  EXPECT_EQ(All(history), (Stamps{100, 200, 250}));
  history.Add(RoundAt(251));
  EXPECT_EQ(All(history), (Stamps{100, 200, 250, 251}));
}

TEST(SampleHistoryTest, NegativeKeepTimeCountsAsZero) {
  // Taken literally, -5 would put the limit at 11 + 5 = 16, past the newest round, and forget that
  // one too.
  SampleHistory history(std::chrono::seconds(-5));
  history.Add(RoundAt(10));
  history.Add(RoundAt(11));
  EXPECT_EQ(All(history), (Stamps{11}));
}

}  // namespace
}  // namespace ovra_device
