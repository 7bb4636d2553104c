// The engine's state word: whether the worker sleeps, whether the engine
// stops, whether a child after fork has a worker yet. Producers read it on
// every record and write it only to wake a sleeping worker; the worker and
// the teardown write it rarely. Single-threaded code can drive every
// operation, so the rules below are tested without threads.
#ifndef VOG_LOGGER_PRODUCER_STATE_H_
#define VOG_LOGGER_PRODUCER_STATE_H_

#include <atomic>
#include <cstdint>

#include "logger/asymmetric_fence.h"

namespace vog {

// Why a word that producers only read: a record costs its caller no
// read-modify-write of a line that another thread writes. The records
// themselves are counted where they are queued, in each thread's own queue
// (ThreadQueue's tail, which only its thread writes); whoever needs the
// total sums the queues (RecordQueue::Backlog). The line of this word is
// written only when the worker goes to sleep or wakes, when the engine
// stops, and around fork, so on the common path every producer finds it in
// its own cache, shared with the others.
//
// Who changes what:
//   kSleeping  set by the worker before it sleeps (AnnounceSleep); cleared
//              by the first producer that sees it (Wake) and by the worker
//              when it does not sleep after all or wakes (EndSleep).
//   kStopping  set once, by the teardown (Stop); cleared only by a child's
//              reset after fork.
//   kNoWorker  set by a child's reset after fork; cleared once the child has
//              a queue and worker of its own (ClearNoWorker).
//
// The handshake. A producer publishes its record (the release store of its
// queue's tail), then calls AfterPut, which loads the word. The worker, and
// likewise the teardown, sets its flag (AnnounceSleep, Stop), then looks at
// every queue's tail. Store then load on both sides, with AsymmetricFence in
// between (Light on the producer, Heavy on the worker), so at least one of
// the two sees the other's store: either the worker's look finds the record,
// and it does not sleep (the teardown drains it), or the producer sees the
// flag, and wakes the worker (writes its records itself). A record is never
// left in a queue that nobody will look at. The producers' side costs a
// compiler barrier; the worker's a system call, once per sleep.
//
// Memory orders beyond the handshake: nothing but the flags is published
// through the word, except kNoWorker's clearing (see ClearNoWorker). The
// records reach their writer through the queue's tail (release and acquire).
class ProducerState {
 public:
  static constexpr uint32_t kSleeping = 1u << 0;
  static constexpr uint32_t kStopping = 1u << 1;
  static constexpr uint32_t kNoWorker = 1u << 2;

  ProducerState() noexcept = default;
  ProducerState(const ProducerState&) = delete;
  ProducerState& operator=(const ProducerState&) = delete;

  // Producer, before it queues a record: the word now. Acquire: a child
  // clears kNoWorker with release after installing its own queue
  // (ClearNoWorker), and a producer that sees the flag clear must see that
  // queue.
  uint32_t BeforePut() const noexcept { return word_.load(std::memory_order_acquire); }

  // Producer, right after publishing a record: the word now, ordered after
  // the publication by the handshake's fence. kSleeping or kStopping in it
  // means the record needs more than the queue (Wake, or a write of its
  // own). Relaxed: the fence orders it; nothing else is read through it.
  uint32_t AfterPut() const noexcept {
    AsymmetricFence::Light();
    return word_.load(std::memory_order_relaxed);
  }

  // Producer, when AfterPut returned kSleeping: clears the flag and wakes
  // the worker, unless another producer cleared it first. Relaxed: the
  // worker finds the record through the queue's tail, which it reads with
  // acquire.
  void Wake() noexcept {
    if ((word_.fetch_and(~kSleeping, std::memory_order_relaxed) & kSleeping) != 0) word_.notify_one();
  }

  // The word now. Relaxed: callers decide nothing final from it, or the
  // handshake orders it.
  uint32_t Load() const noexcept { return word_.load(std::memory_order_relaxed); }

  // Worker, with nothing left to take: sets kSleeping, then fences, so that
  // its next look at the queues either finds every record published before
  // a producer's AfterPut or leaves that producer seeing the flag.
  // REQUIRES: the worker's own thread; the word has no flag set.
  void AnnounceSleep() noexcept {
    word_.fetch_or(kSleeping, std::memory_order_relaxed);
    AsymmetricFence::Heavy();
  }

  // Worker, after AnnounceSleep, when its look found nothing: blocks until
  // the word changes (a producer's Wake, the teardown's Stop), then clears
  // kSleeping. Returns at once when the word already changed.
  void Sleep() noexcept {
    word_.wait(kSleeping, std::memory_order_relaxed);
    EndSleep();
  }

  // Worker, after AnnounceSleep, when its look found records: stays awake.
  // Relaxed: the bit only makes producers wake a worker that is awake.
  void EndSleep() noexcept { word_.fetch_and(~kSleeping, std::memory_order_relaxed); }

  // Teardown: sets kStopping and fences (the handshake, as in
  // AnnounceSleep), wakes a sleeping worker, and returns the word as it was.
  uint32_t Stop() noexcept {
    const uint32_t word = word_.fetch_or(kStopping, std::memory_order_relaxed);
    AsymmetricFence::Heavy();
    word_.notify_one();
    return word;
  }

  // A child after fork, while it has a single thread: no worker, awake, the
  // stop flag kept. Relaxed: no other thread.
  void ResetInChild() noexcept {
    word_.store(kNoWorker | (word_.load(std::memory_order_relaxed) & kStopping), std::memory_order_relaxed);
  }

  // A child, once its own queue is in place: release, paired with
  // BeforePut's acquire (see there).
  void ClearNoWorker() noexcept { word_.fetch_and(~kNoWorker, std::memory_order_release); }

 private:
  // On a line of its own (the alignment rounds the object up to a whole
  // line), so that no write to a neighbour takes it from the producers'
  // caches.
  alignas(64) std::atomic<uint32_t> word_{0};
};

}  // namespace vog

#endif  // VOG_LOGGER_PRODUCER_STATE_H_
