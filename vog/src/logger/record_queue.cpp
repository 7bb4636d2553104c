#include "logger/record_queue.h"

#include <algorithm>
#include <new>

namespace vog {
namespace {

// The calling thread's queue and the RecordQueue it belongs to. Trivial, so
// that it is usable at any moment of the thread's life, its exit included.
struct ThisThread {
  uint64_t owner = 0;  // the RecordQueue's id
  ThreadQueue* queue = nullptr;
  // The thread's share of the room below the limit (see Put), and the limit
  // it was taken under.
  uint32_t room = 0;
  uint32_t room_limit = 0;
  bool ended = false;  // the Closer has run
};
constinit thread_local ThisThread this_thread;

// Closes the thread's queue when the thread ends. A record the thread puts
// later still (from another thread-local object's destructor) gets a queue
// again, one that stays the thread's: the Closer is gone by then.
struct Closer {
  bool armed = false;
  ~Closer() {
    if (this_thread.queue != nullptr) this_thread.queue->Close();
    this_thread = {.ended = true};
  }
};
thread_local Closer closer;

std::atomic<uint64_t> g_last_id{0};

}  // namespace

// Relaxed: the number only has to be unique.
RecordQueue::RecordQueue() : id_(g_last_id.fetch_add(1, std::memory_order_relaxed) + 1) {}

RecordQueue::PutResult RecordQueue::Put(const LogEvent::Fields& fields, uint32_t limit,
                                        OverflowPolicy overflow) noexcept {
  ThreadQueue* const queue = this_thread.owner == id_ ? this_thread.queue : Register();
  if (queue == nullptr) return PutResult::kNoMemory;
  if (limit != kNoLimit && !TakeRoom(limit)) return PutResult::kFull;
  return queue->Put(fields, overflow) ? PutResult::kQueued : PutResult::kNoMemory;
}

bool RecordQueue::TakeRoom(uint32_t limit) noexcept {
  if (this_thread.room > 0 && this_thread.room_limit == limit) {
    --this_thread.room;
    return true;
  }
  const Backlog backlog = CountBacklog();
  this_thread.room_limit = limit;
  if (backlog.records >= limit) {
    this_thread.room = 0;
    return false;
  }
  // The calling thread's queue is among them: at least one.
  const uint64_t share = (limit - backlog.records) / backlog.queues;
  this_thread.room = static_cast<uint32_t>(std::max<uint64_t>(share, 1) - 1);
  return true;
}

RecordQueue::Backlog RecordQueue::CountBacklog() const noexcept {
  Backlog backlog;
  for (const ThreadQueue* queue = newest_.load(std::memory_order_acquire); queue != nullptr;
       queue = queue->older()) {
    backlog.records += queue->Backlog();
    ++backlog.queues;
  }
  return backlog;
}

bool RecordQueue::LookForRecords() const noexcept {
  bool any = false;
  for (const ThreadQueue* queue = newest_.load(std::memory_order_acquire); queue != nullptr;
       queue = queue->older()) {
    any = queue->LookForRecords() != 0 || any;  // every queue looked at
  }
  return any;
}

void RecordQueue::PreparePut() const noexcept {
  if (this_thread.owner == id_) this_thread.queue->PreparePut();
}

ThreadQueue* RecordQueue::Register() noexcept {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    ThreadQueue* queue = nullptr;
    for (const std::unique_ptr<ThreadQueue>& candidate : queues_) {
      if (candidate->Claim()) {
        queue = candidate.get();
        break;
      }
    }
    if (queue == nullptr) {
      queues_.push_back(std::make_unique<ThreadQueue>(pool_));
      queue = queues_.back().get();
      added_.store(queues_.size(), std::memory_order_release);
      queue->set_older(newest_.load(std::memory_order_relaxed));
      newest_.store(queue, std::memory_order_release);
    }
    if (!this_thread.ended) closer.armed = true;  // its destructor runs at the thread's end
    this_thread.owner = id_;
    this_thread.queue = queue;
    this_thread.room = 0;
    return queue;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void RecordQueue::RefreshTakerList() noexcept {
  // Acquire: the queues counted were added before.
  if (added_.load(std::memory_order_acquire) == taker_list_.size()) return;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    taker_list_.reserve(queues_.size());
    for (size_t i = taker_list_.size(); i < queues_.size(); ++i) taker_list_.push_back(queues_[i].get());
  } catch (const std::bad_alloc&) {
    // The new queues wait for the next take.
  }
}

void RecordQueue::TrimBlocks() noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::unique_ptr<ThreadQueue>& queue : queues_) queue->ShrinkIfClosed();
  }
  pool_.Trim();
}

size_t RecordQueue::thread_queues() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queues_.size();
}

}  // namespace vog
