#include "logger/thread_queue.h"

#include <new>
#include <utility>

#include "logger/prefetch.h"

namespace vog {

struct ThreadQueue::Block {
  // Raw slots; a record lives in a slot from its Put to its Take.
  alignas(LogEvent) std::byte slots[kBlockRecords * sizeof(LogEvent)];
  // The next block of the ring. Written by the producer before it puts a
  // record into that block, read by a taker only after it has seen that
  // record (the tail's release and acquire).
  Block* next = nullptr;
  // The count of records put once the producer left this block: every
  // record it held is below. 0 for a block never filled.
  uint64_t end = 0;

  // Whether the producer may build on the block again, with `head` records
  // taken. Once every record is taken (head == end), a taker may still stand
  // at the block's end, about to follow `next`; the producer waits for the
  // next record to be taken, so that it never relinks a block a taker is
  // about to leave.
  bool FreeAt(uint64_t head) const noexcept { return end == 0 || head > end; }
};

ThreadQueue::ThreadQueue() {
  // Value-initialised: zeroing the slots touches their pages now.
  blocks_.push_back(std::make_unique<Block>());
  blocks_.push_back(std::make_unique<Block>());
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
  // Near the block's end, the slots ahead that the record claims (see
  // LogEvent) lie past it; claim the next block's first ones instead. It may
  // still be the writer's: a hint, then, that costs a line and nothing else.
  if (tail_index_ == kBlockRecords - 2) {
    for (size_t line = 0; line < 2 * sizeof(LogEvent); line += 64) {
      PrefetchForWrite(tail_block_->next->slots + line);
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
    try {
      blocks_.push_back(std::make_unique<Block>());
    } catch (const std::bad_alloc&) {
      return false;
    }
    Block* const added = blocks_.back().get();
    added->next = next;
    current->next = added;
    next = added;
  }
  tail_block_ = next;
  tail_index_ = 0;
  return true;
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
