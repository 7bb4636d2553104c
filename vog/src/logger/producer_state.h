// The producers' state word and the writers' count of taken records: how a
// producer learns, from the one atomic add that counts its record, whether
// the queue is full, whether the worker sleeps and whether the engine can
// take its record at all; and how the worker goes to sleep without missing a
// record. Single-threaded code can drive every operation, so the rules below
// are tested without threads.
#ifndef VOG_LOGGER_PRODUCER_STATE_H_
#define VOG_LOGGER_PRODUCER_STATE_H_

#include <atomic>
#include <cassert>
#include <cstdint>

#include "logger/prefetch.h"

namespace vog {

// The word holds three flags in its low bits and, above them, a count of the
// records counted in so far. The count advances by kOne and carries off the
// top of the word, so it counts modulo 2^29 and leaves the flags alone when
// it wraps. The writers keep `taken`, in the same units: the records queued
// are the count less `taken`, modulo 2^29.
//
// Who changes what:
//   count      producers add kOne for each record and take it back when the
//              record does not go into the queue (dropped, or the slow path).
//   kSleeping  set by the worker (TrySleep) only when every counted record is
//              taken; cleared by the first producer that sees it (Wake) and by
//              the worker when its wait ends.
//   kStopping  set once, by the teardown (Stop); cleared only by a child's
//              reset after fork.
//   kNoWorker  set by a child's reset after fork; cleared once the child has a
//              queue and worker of its own (ClearNoWorker).
//   taken      written only by writers, under the writers' mutex; reset in a
//              child after fork.
//
// Memory orders. The word's modification order is what the handshake rests
// on: every read-modify-write sees the latest value, whatever its order, so
// the orders below only say what other memory becomes visible with it.
class ProducerState {
 public:
  static constexpr uint32_t kSleeping = 1u << 0;
  static constexpr uint32_t kStopping = 1u << 1;
  static constexpr uint32_t kNoWorker = 1u << 2;
  static constexpr uint32_t kFlags = kSleeping | kStopping | kNoWorker;
  static constexpr uint32_t kOne = kFlags + 1;
  static constexpr uint32_t kCountBits = 29;
  // A difference of counts above this reads as "nothing queued" (Queued), so
  // no limit may exceed it: at most half of the count's range.
  static constexpr uint32_t kMaxQueued = (1u << (kCountBits - 1)) - 1;

  static_assert(kOne == 1u << 3, "the count starts right above the flags");
  static_assert(uint64_t{kOne} << kCountBits == uint64_t{1} << 32, "the count carries off the top of the word");

  // Starts with `first_count` records counted and taken: 0 in a program;
  // tests start just below the wrap.
  explicit ProducerState(uint32_t first_count = 0) noexcept
      : word_(first_count * kOne), taken_(first_count * kOne) {}

  ProducerState(const ProducerState&) = delete;
  ProducerState& operator=(const ProducerState&) = delete;

  // Producer: counts one record; returns the word as it was before.
  // Acquire: a child clears kNoWorker with release after installing its own
  // queue (ClearNoWorker), and a producer that sees the flag clear must see
  // that queue. Nothing is published through the count itself: the queue
  // publishes the record.
  uint32_t Count() noexcept { return word_.fetch_add(kOne, std::memory_order_acquire); }

  // Producer: asks for the word's cache line ahead of Count (see
  // Logger::PrepareRecord), and tells whether the process has a worker of
  // its own: false only in a child after fork that has not logged yet.
  // Acquire, as in Count: a producer that sees kNoWorker clear sees the
  // child's own queue.
  bool PrepareCount() const noexcept {
    PrefetchForWrite(&word_);
    return (word_.load(std::memory_order_acquire) & kNoWorker) == 0;
  }

  // Producer: takes back a count whose record was not queued. Relaxed: only
  // the number matters, and every later read-modify-write sees it.
  void Uncount() noexcept { word_.fetch_sub(kOne, std::memory_order_relaxed); }

  // The word now. Relaxed: callers either decide nothing final from it (an
  // estimate of the queue, the worker's loop test) or confirm it with a
  // compare-exchange (TrySleep).
  uint32_t Load() const noexcept { return word_.load(std::memory_order_relaxed); }

  // Records counted in `word` and not yet taken. A producer's `word` may trail
  // the writers: records counted after it may already be taken. The
  // difference then wraps to more than kMaxQueued, which means nothing is
  // queued, not almost 2^29 records. That reading is right as long as fewer
  // than 2^28 records are queued and a producer's read of `taken` trails its
  // count by fewer than 2^28 records. The limit is at most kMaxQueued; the
  // records that skip it (switch records, the record a Flush or FATAL caller
  // waits for) cannot make up the rest, as 2^28 records take 64 GiB.
  // Relaxed load of `taken`: a stale value only makes the queue look fuller
  // (a record dropped near the limit), and a writer reads its own or, through
  // the writers' mutex, the previous writer's value.
  uint32_t Queued(uint32_t word) const noexcept {
    const uint32_t queued = (word - taken_.load(std::memory_order_relaxed)) / kOne;
    return queued > kMaxQueued ? 0 : queued;
  }

  // Writer, with the writers' mutex held: `records` counted records were
  // taken. Relaxed: readers need the number only (see Queued).
  void Took(uint32_t records) noexcept {
    // The records were counted before they were queued, and taken after.
    assert(records <= Queued(Load()));
    taken_.store(taken_.load(std::memory_order_relaxed) + records * kOne, std::memory_order_relaxed);
  }

  // Worker: sets kSleeping if the word is still `word`, that is when no
  // record was counted since the worker saw everything in `word` taken.
  // REQUIRES: Queued(word) == 0 and no flag in `word`.
  // A producer whose Count comes after this in the word's order sees
  // kSleeping and wakes the worker; one whose Count came before makes the
  // exchange fail. Relaxed: the exchange publishes nothing; what the worker
  // must see after waking comes with the wait (Sleep).
  bool TrySleep(uint32_t word) noexcept {
    assert(Queued(word) == 0 && (word & kFlags) == 0);
    return word_.compare_exchange_strong(word, word | kSleeping, std::memory_order_relaxed);
  }

  // Worker, after TrySleep(word) succeeded: blocks until the word changes,
  // then clears kSleeping. Acquire on the wait: a producer queues its record
  // before it clears kSleeping with release (Wake), so the woken worker finds
  // the record. Relaxed clear: the bit only stops producers from waking a
  // worker that is awake.
  void Sleep(uint32_t word) noexcept {
    word_.wait(word | kSleeping, std::memory_order_acquire);
    word_.fetch_and(~kSleeping, std::memory_order_relaxed);
  }

  // Producer, after queueing its record, when its Count returned kSleeping:
  // release, so that the record is visible to the worker it wakes (Sleep).
  void Wake() noexcept {
    word_.fetch_and(~kSleeping, std::memory_order_release);
    word_.notify_one();
  }

  // Teardown: sets kStopping, wakes a sleeping worker, and returns the word
  // as it was. Relaxed: the worker and the producers act on the flag through
  // the writers' mutex or the worker's exit (see the engine).
  uint32_t Stop() noexcept {
    const uint32_t word = word_.fetch_or(kStopping, std::memory_order_relaxed);
    word_.notify_one();
    return word;
  }

  // A child after fork, while it has a single thread: nothing counted,
  // nothing taken, no worker; the stop flag kept. Relaxed: no other thread.
  void ResetInChild() noexcept {
    word_.store(kNoWorker | (word_.load(std::memory_order_relaxed) & kStopping), std::memory_order_relaxed);
    taken_.store(0, std::memory_order_relaxed);
  }

  // A child, once its own queue is in place: release, paired with Count's
  // acquire (see there).
  void ClearNoWorker() noexcept { word_.fetch_and(~kNoWorker, std::memory_order_release); }

 private:
  // Each on a cache line of its own, so that a producer and the worker do not
  // take turns owning one line on every record.
  alignas(64) std::atomic<uint32_t> word_;
  alignas(64) std::atomic<uint32_t> taken_;
};

}  // namespace vog

#endif  // VOG_LOGGER_PRODUCER_STATE_H_
