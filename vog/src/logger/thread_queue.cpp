#include "logger/thread_queue.h"

#include <new>
#include <thread>
#include <utility>

#include "logger/prefetch.h"

namespace vog {

ThreadQueue::ThreadQueue(BlockPool& pool) : pool_(pool) {
  blocks_.reserve(2);
  for (int i = 0; i < 2; ++i) {
    Block* const block = pool_.Get();
    if (block == nullptr) {
      for (Block* const taken : blocks_) pool_.Give(taken);
      throw std::bad_alloc();
    }
    block->index = blocks_.size();
    blocks_.push_back(block);
  }
  blocks_[0]->next = blocks_[1];
  blocks_[1]->next = blocks_[0];
  tail_block_ = blocks_[0];
  head_block_ = blocks_[0];
}

ThreadQueue::~ThreadQueue() {
  while (Take(kBlockRecords, [](LogEvent&) {}) > 0) {
  }
  for (Block* const block : blocks_) pool_.Give(block);
}

bool ThreadQueue::Put(const LogEvent::Fields& fields, OverflowPolicy overflow) noexcept {
  if (tail_index_ == kBlockRecords && !NextTailBlock(overflow)) return false;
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
    PrefetchRangeForWrite(next->slots, 4 * sizeof(LogEvent));
  }
  return true;
}

bool ThreadQueue::NextTailBlock(OverflowPolicy overflow) noexcept {
  Block* const current = tail_block_;
  current->end = tail_;
  Block* next = current->next;
  if (overflow == OverflowPolicy::kHoldFlooder && tail_ - head_seen_ > kPaceRecords) {
    // Acquire: as below.
    head_seen_ = published_head_.load(std::memory_order_acquire);
    if (tail_ - head_seen_ > kPaceRecords && head_seen_ != stalled_head_) KeepPace();
  }
  if (!next->FreeAt(head_seen_)) {
    // Acquire: the taker has handled the records and ended them
    // before it stored the head, so their slots are free to build on.
    head_seen_ = published_head_.load(std::memory_order_acquire);
  }
  if (!next->FreeAt(head_seen_)) {
    // The next block still holds records: put a new one in the ring before
    // it. A taker reads `current->next` only after seeing a record put
    // into the new block.
    Block* const added = pool_.Get();
    if (added == nullptr) return false;
    try {
      blocks_.push_back(added);
    } catch (const std::bad_alloc&) {
      pool_.Give(added);
      return false;
    }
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

void ThreadQueue::KeepPace() noexcept {
  uint64_t head = head_seen_;
  uint32_t still = 0;
  for (uint32_t looks = 1; tail_ - head > kPaceRecords / 2; ++looks) {
    // Mostly on the processor, as the taker moves every few microseconds;
    // now and then the processor goes to whoever else needs it, which may
    // be the taker itself on a machine with few processors.
    if (looks % 256 == 0) {
      std::this_thread::yield();
    } else {
      Pause();
    }
    // Acquire: as in NextTailBlock.
    const uint64_t now = published_head_.load(std::memory_order_acquire);
    if (now != head) {
      head = now;
      still = 0;
    } else if (++still == kStallLooks) {
      stalled_head_ = head;
      break;
    }
  }
  head_seen_ = head;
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
    pool_.Give(blocks_.back());
    blocks_.pop_back();
  }
}

void ThreadQueue::EndHeadRecord(bool evict) noexcept {
  LogEvent* const slot = Slot(*head_block_, head_index_);
  slot->~LogEvent();
  // After the record's end, which reads its lines; see the class comment
  // for why it needs no order with the head's release.
  if (evict) EvictRange(slot, sizeof(LogEvent));
  ++head_index_;
  ++head_;
}

void ThreadQueue::ShrinkIfClosed() noexcept {
  // Acquire, paired with Close: the producer's own state, which this now
  // stands in for. Nothing of it is read before.
  if (!closed_.load(std::memory_order_acquire) || blocks_.size() <= kKeptBlocks) return;
  // Acquire, as in NextTailBlock.
  head_seen_ = published_head_.load(std::memory_order_acquire);
  // Every record taken: the taker stands in the tail block, or at the end
  // of the block before it, which Shrink keeps as it is not free.
  if (head_seen_ == tail_) Shrink(tail_block_);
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
