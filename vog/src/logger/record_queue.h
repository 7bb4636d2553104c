// The engine's queue of records: one ThreadQueue for each thread that logs.
#ifndef VOG_LOGGER_RECORD_QUEUE_H_
#define VOG_LOGGER_RECORD_QUEUE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "logger/log_event.h"
#include "logger/overflow_policy.h"
#include "logger/thread_queue.h"

namespace vog {

// Records from any number of threads; each thread's come out in the order it
// put them, and those of different threads in no defined order.
//
// A thread's first record gives it a queue: the queue of a thread that has
// ended, once everything in it has been taken, or a new one. So a process
// holds at most as many queues as it ever had threads logging at once.
//
// A thread finds its queue through a thread-local pointer, which carries the
// number of the RecordQueue it belongs to: a child made by fork() that puts
// into a RecordQueue of its own finds its parent's number there and gets a
// queue anew.
class RecordQueue {
 public:
  RecordQueue();
  RecordQueue(const RecordQueue&) = delete;
  RecordQueue& operator=(const RecordQueue&) = delete;

  // What Put did with a record.
  enum class PutResult { kQueued, kFull, kNoMemory };
  // A `limit` of no limit.
  static constexpr uint32_t kNoLimit = UINT32_MAX;

  // Builds a record from `fields` in the calling thread's queue, unless
  // `limit` records or more wait in all queues together (kFull) or there is
  // no memory for it (kNoMemory); nothing is queued then. `overflow` says
  // whether a thread far ahead of the taker keeps pace with it
  // (ThreadQueue::Put).
  //
  // The limit without a shared count: each thread takes a share of the room
  // left, the room divided by the number of queues, and counts it down
  // record by record on its own; only once its share is spent does it sum
  // the queues again (Backlog), reading the other threads' lines. One thread
  // thus keeps its queue within the limit exactly; with several, a thread's
  // share may stand on room that the others have taken meanwhile, so that
  // together they may pass the limit, by less than the limit itself. A
  // thread never drops a record while its share lasts, nor while the sum
  // is below the limit.
  PutResult Put(const LogEvent::Fields& fields, uint32_t limit,
                OverflowPolicy overflow = OverflowPolicy::kHoldFlooder) noexcept;
  // Asks for the lines that the calling thread's next Put writes first;
  // nothing for a thread without a queue yet.
  void PreparePut() const noexcept;

  // Hands up to `max` records to `handle`, from the threads' queues in turn
  // (see ThreadQueue::Take); returns how many.
  // REQUIRES: one taker at a time, each take after the previous one (the
  // writers' mutex).
  template <typename Handle>
  size_t Take(size_t max, Handle&& handle);

  // Adds `blocks` blocks, their pages touched, to the blocks that threads'
  // queues grow by.
  void ReserveBlocks(size_t blocks) noexcept { pool_.Reserve(blocks); }
  // Shrinks the rings of ended threads whose records are all taken, and
  // gives the memory of spare blocks back to the system (BlockPool::Trim).
  // REQUIRES: the taker's turn (the writers' mutex), as for Take.
  void TrimBlocks() noexcept;

  // How many thread queues there are.
  size_t thread_queues() const;

  // The records waiting in all queues, and the number of queues, summed at
  // some moment during the call from each queue's own indexes. Any thread.
  struct Backlog {
    uint64_t records = 0;
    size_t queues = 0;
  };
  Backlog CountBacklog() const noexcept;
  // The taker's look: whether any queue holds records. The line of each
  // empty queue's tail is evicted (ThreadQueue::LookForRecords).
  bool LookForRecords() const noexcept;

 private:
  // The calling thread's queue, claimed or made now; null without memory.
  ThreadQueue* Register() noexcept;
  // Takes one record's room within `limit` from the calling thread's share,
  // or a new share once it is spent; false when there is no room.
  bool TakeRoom(uint32_t limit) noexcept;
  // The taker's list of queues, brought up to date with the registry.
  void RefreshTakerList() noexcept;

  // Tells this RecordQueue apart from any other of the process's life. Read
  // by every Put, so on a line that no writer of the engine writes (the
  // pool's mutex, which the worker takes as it rests, comes after).
  alignas(64) const uint64_t id_;
  // Outlives the queues, which give blocks back to it.
  alignas(64) BlockPool pool_;

  // Guards `queues_`, which only grows: a queue lives as long as this.
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<ThreadQueue>> queues_;
  // How many queues there are; release after each addition, so that a taker
  // that sees the number finds the queues (under the mutex).
  std::atomic<size_t> added_{0};
  // The same queues as a list, newest first, linked through
  // ThreadQueue::older, for those that sum them without the mutex. Release
  // after each addition, acquire to read, so that a reader sees each queue's
  // link to the older ones.
  std::atomic<ThreadQueue*> newest_{nullptr};

  // The taker's own: the queues, and the first to take from next.
  std::vector<ThreadQueue*> taker_list_;
  size_t next_ = 0;
};

template <typename Handle>
size_t RecordQueue::Take(size_t max, Handle&& handle) {
  RefreshTakerList();
  const size_t queues = taker_list_.size();
  if (queues == 0) return 0;
  size_t taken = 0;
  for (size_t i = 0; i < queues && taken < max; ++i) {
    taken += taker_list_[(next_ + i) % queues]->Take(max - taken, handle);
  }
  // The next take starts with the next thread, so that a busy thread does
  // not keep the others waiting.
  next_ = (next_ + 1) % queues;
  return taken;
}

}  // namespace vog

#endif  // VOG_LOGGER_RECORD_QUEUE_H_
