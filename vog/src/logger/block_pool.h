// The memory of the threads' queues: blocks of record slots, made 2 MiB at a
// time and kept by the engine for its life.
#ifndef VOG_LOGGER_BLOCK_POOL_H_
#define VOG_LOGGER_BLOCK_POOL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "logger/log_event.h"

namespace vog {

// A block of a thread's ring: kRecords record slots and the ring's link.
struct QueueBlock {
  static constexpr size_t kRecords = 128;

  // Raw slots; a record lives in a slot from its Put to its Take.
  alignas(LogEvent) std::byte slots[kRecords * sizeof(LogEvent)];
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

// The blocks that rings are made of, grow by and give back. Memory once
// taken stays with the pool, so that a flood after the first costs no page
// faults, and a ring that shrank after a flood gets its blocks back at the
// next.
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

 private:
  struct Unmap {
    void operator()(std::byte* chunk) const noexcept;
  };
  using Chunk = std::unique_ptr<std::byte, Unmap>;

  // Maps a chunk, pages in place, and adds its blocks; false without memory.
  bool AddChunk() noexcept;
  static Chunk MapChunk() noexcept;

  std::mutex mutex_;
  std::vector<Chunk> chunks_;  // guarded by mutex_
  // Guarded by mutex_. Its capacity holds every block of every chunk, so
  // that giving a block back never allocates.
  std::vector<QueueBlock*> free_;
};

}  // namespace vog

#endif  // VOG_LOGGER_BLOCK_POOL_H_
