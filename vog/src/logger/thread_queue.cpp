#include "logger/thread_queue.h"

#include <cstring>
#include <new>
#include <utility>

#include "logger/prefetch.h"

namespace vog {

struct QueueBlock {
  static constexpr size_t kBlockRecords = ThreadQueue::kBlockRecords;

  // Raw slots; a record lives in a slot from its Put to its Take.
  alignas(LogEvent) std::byte slots[kBlockRecords * sizeof(LogEvent)];
  // The next block of the ring. Written by the producer before it puts a
  // record into that block, read by a taker only after it has seen that
  // record (the tail's release and acquire).
  QueueBlock* next = nullptr;
  // The count of records put once the producer left this block: every
  // record it held is below. 0 for a block never filled.
  uint64_t end = 0;
  // Where blocks_ holds it.
  size_t index = 0;

  // Whether the producer may build on the block again, with `head` records
  // taken. Once every record is taken (head == end), a taker may still stand
  // at the block's end, about to follow `next`; the producer waits for the
  // next record to be taken, so that it never relinks a block a taker is
  // about to leave.
  bool FreeAt(uint64_t head) const noexcept { return end == 0 || head > end; }
};

BlockPool::BlockPool() = default;
BlockPool::~BlockPool() = default;

std::unique_ptr<QueueBlock> BlockPool::Get() noexcept {
  std::unique_ptr<QueueBlock> block;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!blocks_.empty()) {
      block = std::move(blocks_.back());
      blocks_.pop_back();
    }
  }
  if (block == nullptr) {
    try {
      // Not zeroed: its pages are touched as records are built in it.
      block = std::make_unique_for_overwrite<QueueBlock>();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  block->next = nullptr;
  block->end = 0;
  return block;
}

void BlockPool::Give(std::unique_ptr<QueueBlock> block) noexcept {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.push_back(std::move(block));
  } catch (const std::bad_alloc&) {
    // The block goes back to the heap instead.
  }
}

void BlockPool::Reserve(size_t blocks) noexcept {
  try {
    for (size_t i = 0; i < blocks; ++i) {
      std::unique_ptr<QueueBlock> block = std::make_unique_for_overwrite<QueueBlock>();
      std::memset(block->slots, 0, sizeof(block->slots));  // touches the pages
      Give(std::move(block));
    }
  } catch (const std::bad_alloc&) {
    // Rings grow from the heap instead.
  }
}

ThreadQueue::ThreadQueue(BlockPool& pool) : pool_(pool) {
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<Block> block = pool_.Get();
    if (block == nullptr) throw std::bad_alloc();
    block->index = blocks_.size();
    blocks_.push_back(std::move(block));
  }
  blocks_[0]->next = blocks_[1].get();
  blocks_[1]->next = blocks_[0].get();
  tail_block_ = blocks_[0].get();
  head_block_ = blocks_[0].get();
}

ThreadQueue::~ThreadQueue() {
  LogEvent dropped;
  while (Take(&dropped, 1) == 1) {
  }
}

LogEvent* ThreadQueue::Slot(Block& block, size_t index) noexcept {
  return std::launder(reinterpret_cast<LogEvent*>(block.slots + index * sizeof(LogEvent)));
}

bool ThreadQueue::Put(const LogEvent::Fields& fields) noexcept {
  if (tail_index_ == kBlockRecords && !NextTailBlock()) return false;
  LogEvent* const slot = Slot(*tail_block_, tail_index_);
  try {
    ::new (static_cast<void*>(slot)) LogEvent(fields);
  } catch (const std::bad_alloc&) {
    return false;  // no room for a long record's texts
  }
  ++tail_index_;
  ++tail_;
  // Release: the record, and the block's link to it, before the new tail.
  published_tail_.store(tail_, std::memory_order_release);
  // Some records before the block's end, claim the next block's first slots
  // and the line that holds its `end`: the slots ahead that each record
  // claims (see LogEvent) soon lie past this block, and moving on reads
  // `end`. The next block may still be the writer's: a hint, then, that
  // costs a few lines and nothing else.
  if (tail_index_ == kBlockRecords - 8) {
    Block* const next = tail_block_->next;
    PrefetchForWrite(&next->end);
    for (size_t line = 0; line < 4 * sizeof(LogEvent); line += 64) {
      PrefetchForWrite(next->slots + line);
    }
  }
  return true;
}

bool ThreadQueue::NextTailBlock() noexcept {
  Block* const current = tail_block_;
  current->end = tail_;
  Block* next = current->next;
  if (!next->FreeAt(head_seen_)) {
    // Acquire: the taker has moved the records out and destroyed them
    // before it stored the head, so their slots are free to build on.
    head_seen_ = published_head_.load(std::memory_order_acquire);
  }
  if (!next->FreeAt(head_seen_)) {
    // The next block still holds records: put a new one in the ring before
    // it. A taker reads `current->next` only after seeing a record put
    // into the new block.
    std::unique_ptr<Block> block = pool_.Get();
    if (block == nullptr) return false;
    try {
      blocks_.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
      return false;  // `block` still holds the block and frees it
    }
    Block* const added = blocks_.back().get();
    added->index = blocks_.size() - 1;
    added->next = next;
    current->next = added;
    next = added;
  } else if (blocks_.size() > kKeptBlocks) {
    // A ring that grew shrinks once the taker is close behind again; while
    // it lags behind a flood, the blocks would only be needed again.
    // Acquire: as above.
    head_seen_ = published_head_.load(std::memory_order_acquire);
    if (tail_ - head_seen_ <= kBlockRecords) Shrink(next);
  }
  tail_block_ = next;
  tail_index_ = 0;
  return true;
}

void ThreadQueue::Shrink(Block* next) noexcept {
  // The blocks after `next` that are free hold no record, and no taker stands
  // in them (Block::FreeAt); a taker reaches them only by following `next`
  // links after records were put there. Relinking `next` before the
  // producer puts a record into it or past it is therefore unseen.
  while (blocks_.size() > kKeptBlocks) {
    Block* const spare = next->next;
    if (spare == tail_block_ || !spare->FreeAt(head_seen_)) return;
    next->next = spare->next;
    const size_t index = spare->index;
    std::swap(blocks_[index], blocks_.back());
    blocks_[index]->index = index;
    pool_.Give(std::move(blocks_.back()));
    blocks_.pop_back();
  }
}

size_t ThreadQueue::Take(LogEvent* out, size_t max) noexcept {
  // Acquire: every record below the tail is complete (see Put).
  const uint64_t tail = published_tail_.load(std::memory_order_acquire);
  size_t taken = 0;
  for (; taken < max && head_ != tail; ++taken) {
    if (head_index_ == kBlockRecords) {
      // The producer has moved on, or this record would not be here.
      head_block_ = head_block_->next;
      head_index_ = 0;
    }
    LogEvent* const slot = Slot(*head_block_, head_index_);
    out[taken] = std::move(*slot);
    slot->~LogEvent();
    ++head_index_;
    ++head_;
  }
  // Release: the slots are empty before the producer learns it.
  if (taken > 0) published_head_.store(head_, std::memory_order_release);
  return taken;
}

bool ThreadQueue::Claim() noexcept {
  // Acquire, paired with Close: the previous owner's view of the queue.
  if (!closed_.load(std::memory_order_acquire)) return false;
  // Closed: the tail is final. Acquire, as in NextTailBlock: the records
  // are gone from their slots.
  if (published_head_.load(std::memory_order_acquire) != tail_) return false;
  closed_.store(false, std::memory_order_relaxed);
  return true;
}

}  // namespace vog
