// The records of one producing thread, in the order it logged them: a ring of
// blocks that the thread fills and a writer empties, with a block added to
// the ring whenever the thread would catch up with the writer, and blocks
// beyond kKeptBlocks given back to a pool once the writer has emptied them.
#ifndef VOG_LOGGER_THREAD_QUEUE_H_
#define VOG_LOGGER_THREAD_QUEUE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "logger/block_pool.h"
#include "logger/log_event.h"
#include "logger/overflow_policy.h"
#include "logger/prefetch.h"

namespace vog {

// One producer and one taker at a time. The producer is the thread that owns
// the queue; takers may change (the worker, a Flush caller, the teardown), as
// long as each take happens after the previous one (the writers' mutex).
//
// Why not a multi-producer queue: each thread's records sit in a queue of
// its own, so a producer never reads a cache line that a writer has written
// since, except once a block to learn how far the writer got. A record costs
// the producer only stores, which the processor completes in the background
// as long as each finds its line soon: stores leave the processor's store
// buffer in program order, so one that waits for its line holds up every
// store after it, and the caller stalls once the buffer is full. Hence the
// records on whole lines of their own (QueueBlock), the prefetch ahead
// (LogEvent), and a taker that evicts the lines it has read (EndHeadRecord).
//
// Records are counted from 0 for the life of the queue; `tail` is the count
// put, `head` the count taken. A block is free for reuse once every record
// it held has been taken and the taker has moved on (Block::FreeAt).
//
// Memory orders. The producer builds a record in its slot and then stores
// the new tail with release; a taker's acquire load of the tail makes every
// record below it, and every block linked before it, visible. A taker
// handles records in their slots, ends them and then stores the new head
// with release; the producer's acquire load of the head lets it reuse the
// slots below it. Evicting a line (a record's, by the taker; the tail's, by
// a look at the backlog) changes no byte and orders nothing: it only decides
// where the producer's next store into it finds the line (in memory rather
// than in another processor's cache), so it needs no order of its own.
class ThreadQueue {
 public:
  static constexpr size_t kBlockRecords = QueueBlock::kRecords;
  // Blocks a ring keeps once the writer has caught up after a flood: a small
  // ring stays in the processor's caches.
  static constexpr size_t kKeptBlocks = 4;
  // Records waiting in one queue beyond which its producer keeps pace with
  // the taker: 128 blocks, 4 MiB.
  static constexpr uint64_t kPaceRecords = 128 * kBlockRecords;
  // How many looks at an unmoving head make the producer give up keeping
  // pace: the taker stalls (a console that takes nothing, a held worker).
  // At least a fifth of a millisecond, however quick the processor's pause.
  static constexpr uint32_t kStallLooks = 1u << 16;

  // Starts with two blocks from `pool`, which grown rings take from and
  // shrunk rings give back to. Throws std::bad_alloc.
  // REQUIRES: `pool` outlives the queue.
  explicit ThreadQueue(BlockPool& pool);
  // REQUIRES: no producer and no taker uses the queue any more.
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Producer: builds a record from `fields` at the tail. False when there is
  // no memory for a new block or for the record's texts; nothing is queued
  // then. At a block's end with more than kPaceRecords records waiting, it
  // first keeps pace with the taker (see KeepPace), unless `overflow` is
  // kNeverWait.
  bool Put(const LogEvent::Fields& fields, OverflowPolicy overflow = OverflowPolicy::kHoldFlooder) noexcept;
  // Producer: asks for the cache lines that the next two Puts write (their
  // slots and the published tail), without waiting for them.
  void PreparePut() const noexcept {
    if (tail_index_ < kBlockRecords) {
      PrefetchRangeForWrite(tail_block_->slots + tail_index_ * sizeof(LogEvent), 2 * sizeof(LogEvent));
    }
    PrefetchForWrite(&published_tail_);
  }

  // Taker: hands up to `max` records, oldest first, to `handle` (a callable
  // taking LogEvent&) right in their slots, and ends each once handled;
  // returns how many. Writing a record from its slot spares a copy of it.
  // When `handle` throws, the record it was given stays at the head, and
  // the producer learns of the records before it at the next take.
  template <typename Handle>
  size_t Take(size_t max, Handle&& handle);

  // Any thread: the records put and not yet taken, at some moment during
  // the call. Acquire on the head, so that the tail, loaded after it, is no
  // older than the head it is compared with: the taker only takes records
  // below a tail it has seen.
  uint64_t Backlog() const noexcept {
    const uint64_t head = published_head_.load(std::memory_order_acquire);
    return published_tail_.load(std::memory_order_relaxed) - head;
  }

  // Taker: Backlog, and a look that finds the queue empty then evicts the
  // tail's line, as the taker does the records' (EndHeadRecord): the worker
  // looks so while it waits for records, and the producer's next store of
  // the tail, that of the first record after a pause, would otherwise wait
  // for the line to come back from the worker's cache and hold up every
  // store behind it. While records come, the producer stores the tail so
  // often that the line is soon back in its cache anyway. A producer's look
  // (the queue limit's count) leaves the line where it is: it is about to
  // store into its own.
  uint64_t LookForRecords() const noexcept {
    const uint64_t backlog = Backlog();
    if (backlog == 0) EvictRange(&published_tail_, sizeof(published_tail_));
    return backlog;
  }

  // The queue made before this one in the RecordQueue's list of queues; set
  // once, before the queue is published there.
  ThreadQueue* older() const noexcept { return older_; }
  void set_older(ThreadQueue* older) noexcept { older_ = older; }

  // The owning thread ends: the queue is free for another thread once every
  // record it holds has been taken. Release: what the thread put, and its own
  // view of the queue, reach the thread that claims the queue next.
  void Close() noexcept { closed_.store(true, std::memory_order_release); }
  // With the owning thread ended and every record taken: gives the blocks
  // beyond kKeptBlocks back, as the producer would have at its next block.
  // REQUIRES: claims are serialised with it (RecordQueue's mutex), and no
  // other taker is at work (the writers' mutex).
  void ShrinkIfClosed() noexcept;
  // Another thread's claim: true, and the queue is that thread's, when it
  // was closed and everything in it taken.
  // REQUIRES: claims are serialised (RecordQueue's mutex).
  bool Claim() noexcept;

 private:
  using Block = QueueBlock;

  // Moves the producer to the next block of the ring, or to a new one put
  // in the ring after the current block when the next still holds records;
  // keeps pace first when `overflow` says so.
  bool NextTailBlock(OverflowPolicy overflow) noexcept;
  // With more than kPaceRecords records waiting, waits while the taker
  // moves, until half as many wait; gives up once the head has stood still
  // for kStallLooks looks, and then waits no more until the head moves.
  // This holds a thread that logs faster than the records are written to
  // the writer's pace, so that its queue does not grow without bound, and
  // it never waits for a console that takes nothing.
  void KeepPace() noexcept;
  // Takes the free blocks after `next` out of the ring and gives them back,
  // down to kKeptBlocks.
  // REQUIRES: the producer is about to build in `next`, which is free; or
  // `next` is the tail block and every record is taken.
  void Shrink(Block* next) noexcept;
  static LogEvent* Slot(Block& block, size_t index) noexcept {
    return std::launder(reinterpret_cast<LogEvent*>(block.slots + index * sizeof(LogEvent)));
  }
  // Ends the record at the head and moves the head past it; with `evict`,
  // asks for the record's lines to leave the caches too.
  //
  // Why evict: the producer builds its next record in these lines a lap of
  // the ring later. Left in the taker's cache, each of its stores must first
  // take the line back from there, which on a virtual machine costs hundreds
  // of nanoseconds and, every few tens of milliseconds, microseconds a line;
  // the processor commits stores in order, so one such store stalls every
  // store after it and the caller waits once its store buffer is full.
  // Measured with records paced in bursts: 0.1-0.15 % of the calls took over
  // 1 us while the taker kept the lines, 0.02-0.04 % once it evicted them;
  // the same ring written alone, with nobody reading it, 0.004 %. Evicted,
  // the store finds the line in memory, where nobody else holds it, and the
  // record's prefetch ahead (LogEvent) has it in place in time.
  void EndHeadRecord(bool evict) noexcept;

  // The producer's own (and a new owner's, after Claim).
  alignas(64) Block* tail_block_;
  size_t tail_index_ = 0;  // slot of the next record in tail_block_
  uint64_t tail_ = 0;
  uint64_t head_seen_ = 0;  // the head as last loaded
  // The head at which KeepPace last gave up; none at first.
  uint64_t stalled_head_ = UINT64_MAX;
  BlockPool& pool_;
  // Every block of the ring, each at its Block::index; the pool owns them.
  std::vector<Block*> blocks_;

  alignas(64) std::atomic<uint64_t> published_tail_{0};

  // The taker's own, handed from taker to taker by the writers' mutex.
  alignas(64) Block* head_block_;
  size_t head_index_ = 0;
  uint64_t head_ = 0;

  alignas(64) std::atomic<uint64_t> published_head_{0};
  std::atomic<bool> closed_{false};

  // Set once, read by whoever sums the queues: the worker, at every look
  // while it polls. Off the producer's own line, which the producer would
  // otherwise have to take back from the worker's core at its next record.
  alignas(64) ThreadQueue* older_ = nullptr;
};

template <typename Handle>
size_t ThreadQueue::Take(size_t max, Handle&& handle) {
  // Acquire: every record below the tail is complete (see Put).
  const uint64_t tail = published_tail_.load(std::memory_order_acquire);
  // A backlog within the ring that a queue keeps after a flood: the
  // producer is not flooding, and it builds in these slots again a lap of
  // that small ring later, when the lines that the taker leaves in its cache
  // cost it (see EndHeadRecord). In a flood the ring grows, a lap takes
  // long enough for the lines to leave the taker's cache anyway, and the
  // taker saves the work.
  const bool evict = tail - head_ <= kKeptBlocks * kBlockRecords;
  size_t taken = 0;
  for (; taken < max && head_ != tail; ++taken) {
    if (head_index_ == kBlockRecords) {
      // The producer has moved on, or this record would not be here.
      head_block_ = head_block_->next;
      head_index_ = 0;
    }
    handle(*Slot(*head_block_, head_index_));
    EndHeadRecord(evict);
  }
  // Release: the slots are empty before the producer learns it.
  if (taken > 0) published_head_.store(head_, std::memory_order_release);
  return taken;
}

}  // namespace vog

#endif  // VOG_LOGGER_THREAD_QUEUE_H_
