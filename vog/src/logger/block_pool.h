// The memory of the threads' queues: blocks of record slots, made 2 MiB at a
// time, kept by the engine for its life, and given back to the system past a
// high-water mark once a flood is over.
#ifndef VOG_LOGGER_BLOCK_POOL_H_
#define VOG_LOGGER_BLOCK_POOL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "logger/log_event.h"
#include "logger/prefetch.h"

namespace vog {

// A block of a thread's ring: kRecords record slots and the ring's link.
struct QueueBlock {
  static constexpr size_t kRecords = 128;

  // Raw slots; a record lives in a slot from its Put to its Take. On whole
  // cache lines, so that no two records share one: a writer reading a record
  // would otherwise take from the producer the line that the producer is
  // building the next record in, and the taker's eviction of the lines it
  // has read (ThreadQueue::Take) would reach into the next record.
  alignas(kCacheLine) std::byte slots[kRecords * sizeof(LogEvent)];
  // The next block of the ring. Written by the producer before it puts a
  // record into that block, read by a taker only after it has seen that
  // record (the tail's release and acquire).
  QueueBlock* next = nullptr;
  // The count of records put once the producer left this block: every
  // record it held is below. 0 for a block never filled.
  uint64_t end = 0;
  // Where the ring's list of blocks holds it.
  size_t index = 0;

  // Whether the producer may build on the block again, with `head` records
  // taken. Once every record is taken (head == end), a taker may still stand
  // at the block's end, about to follow `next`; the producer waits for the
  // next record to be taken, so that it never relinks a block a taker is
  // about to leave.
  bool FreeAt(uint64_t head) const noexcept { return end == 0 || head > end; }
};
static_assert(sizeof(LogEvent) % kCacheLine == 0, "a record fills whole cache lines");

// The blocks that rings are made of, grow by and give back. Address space
// once taken stays with the pool. Up to kResidentFree free blocks keep their
// pages, so that the next burst or small flood costs no page faults; the
// pages of free blocks beyond that go back to the system when the worker
// rests (Trim), and come back, faulted in at once, when such a block is
// handed out again.
//
// Why chunks: a block's first records used to fault its pages in one by one,
// each fault costing microseconds (8 µs on a virtual machine), 16 records'
// worth of memory at a time; a thread flooding the engine spent more time in
// faults than logging. A chunk is 2 MiB, aligned, so that the kernel can back
// it with one huge page, and it is faulted in by one call before its first
// block is handed out: 60-300 µs for 63 blocks where the faults took 4 ms.
class BlockPool {
 public:
  static constexpr size_t kChunkBytes = size_t{2} << 20;
  static constexpr size_t kBlocksPerChunk = kChunkBytes / sizeof(QueueBlock);
  // Free blocks that keep their pages: two chunks' worth, 4 MiB.
  static constexpr size_t kResidentFree = 2 * kBlocksPerChunk;

  BlockPool() = default;
  ~BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // A free block, its `next` and `end` cleared and its pages in place; null
  // without memory. The pool keeps owning it.
  QueueBlock* Get() noexcept;
  // REQUIRES: `block` came from this pool's Get, and no ring holds it.
  void Give(QueueBlock* block) noexcept;
  // Makes sure the pool holds at least `blocks` free blocks, so that the
  // threads that log first take no new memory.
  void Reserve(size_t blocks) noexcept;
  // Gives the pages of the free blocks beyond kResidentFree back to the
  // system. A few system calls each time it finds such blocks; nothing
  // otherwise.
  void Trim() noexcept;
  // Free blocks with their pages in place, and without.
  size_t resident_free() const;
  size_t released_free() const;

 private:
  struct Unmap {
    void operator()(std::byte* chunk) const noexcept;
  };
  using Chunk = std::unique_ptr<std::byte, Unmap>;

  // Maps a chunk, pages in place, and adds its blocks; false without memory.
  bool AddChunk() noexcept;
  static Chunk MapChunk() noexcept;
  // The block's whole pages: given back, or faulted in again.
  static void ReleasePages(QueueBlock* block) noexcept;
  static void RestorePages(QueueBlock* block) noexcept;

  mutable std::mutex mutex_;
  std::vector<Chunk> chunks_;  // guarded by mutex_
  // Guarded by mutex_. Their capacities hold every block of every chunk, so
  // that giving a block back never allocates. `free_` holds blocks with
  // their pages, `released_` blocks without.
  std::vector<QueueBlock*> free_;
  std::vector<QueueBlock*> released_;
};

}  // namespace vog

#endif  // VOG_LOGGER_BLOCK_POOL_H_
