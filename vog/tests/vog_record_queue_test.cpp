// The per-thread queues: their blocks' memory, order kept through block
// growth and reuse, from one thread and across threads, and the queues of
// ended threads reused.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "logger/block_pool.h"
#include "logger/log_event.h"
#include "logger/record_queue.h"
#include "logger/thread_queue.h"

namespace vog {
namespace {

constexpr int kBlock = static_cast<int>(ThreadQueue::kBlockRecords);
constexpr uint32_t kNoLimit = RecordQueue::kNoLimit;
constexpr RecordQueue::PutResult kQueued = RecordQueue::PutResult::kQueued;
constexpr RecordQueue::PutResult kFull = RecordQueue::PutResult::kFull;

// Takes `count` blocks from `pool`, each cleared as handed out, and fills
// block i whole with the byte i % 251.
std::vector<QueueBlock*> GetFilled(BlockPool& pool, size_t count) {
  std::vector<QueueBlock*> blocks;
  for (size_t i = 0; i < count; ++i) {
    QueueBlock* const block = pool.Get();
    if (block == nullptr) {
      ADD_FAILURE() << "no block " << i;
      break;
    }
    EXPECT_EQ(block->next, nullptr);
    EXPECT_EQ(block->end, 0u);
    std::memset(static_cast<void*>(block), static_cast<int>(i % 251), sizeof(QueueBlock));
    blocks.push_back(block);
  }
  return blocks;
}

// Blocks of three chunks: each block is whole (writing all of it faults if a
// chunk holds fewer blocks than the pool hands out, as past a chunk's end
// nothing is mapped), none overlaps another, and a block given back comes
// back cleared.
TEST(BlockPoolTest, BlocksAreWholeAndDistinctAndComeBackCleared) {
  BlockPool pool;
  const std::vector<QueueBlock*> blocks = GetFilled(pool, 3 * BlockPool::kBlocksPerChunk);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(blocks[i]);
    const bool intact = std::all_of(bytes, bytes + sizeof(QueueBlock), [&](unsigned char b) { return b == i % 251; });
    ASSERT_TRUE(intact) << "block " << i << " was overwritten by another";
  }
  for (QueueBlock* const block : blocks) pool.Give(block);
  for (size_t i = 0; i < blocks.size(); ++i) {
    QueueBlock* const block = pool.Get();
    EXPECT_EQ(block->next, nullptr);
    EXPECT_EQ(block->end, 0u);
  }
}

// Whether none of the whole pages inside `block` is in memory.
bool PagesGone(const QueueBlock* block) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + sizeof(QueueBlock)) / page * page;
  std::vector<unsigned char> resident((end - first) / page);
  if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return false;
  return std::none_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
}

// Past the high-water mark, a trim gives the pages of the spare free blocks
// back, and those blocks come back whole and writable.
TEST(BlockPoolTest, TrimGivesBackThePagesOfSpareBlocks) {
  BlockPool pool;
  const std::vector<QueueBlock*> blocks = GetFilled(pool, 2 * BlockPool::kResidentFree);
  ASSERT_EQ(blocks.size(), 2 * BlockPool::kResidentFree);
  for (QueueBlock* const block : blocks) pool.Give(block);
  pool.Trim();
  EXPECT_EQ(pool.resident_free(), BlockPool::kResidentFree);
  EXPECT_EQ(pool.released_free(), blocks.size() - BlockPool::kResidentFree);
  EXPECT_EQ(static_cast<size_t>(std::count_if(blocks.begin(), blocks.end(), PagesGone)),
            blocks.size() - BlockPool::kResidentFree);
  pool.Trim();  // nothing more to give back
  EXPECT_EQ(pool.resident_free(), BlockPool::kResidentFree);
  for (size_t i = 0; i < blocks.size(); ++i) {
    QueueBlock* const block = pool.Get();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->next, nullptr);
    std::memset(block->slots, 2, sizeof(block->slots));
    EXPECT_FALSE(PagesGone(block));
  }
  EXPECT_EQ(pool.released_free(), 0u);
}

// Numbers records through their line.
class Numbered {
 public:
  explicit Numbered(ThreadQueue& queue) : queue_(queue) {}

  void Put(int records) {
    for (int i = 0; i < records; ++i) ASSERT_TRUE(queue_.Put({.line = put_++}));
  }
  // Takes up to `records` in batches of at most `batch`, checking the order.
  void Take(int records, int batch = 64) {
    while (records > 0 && !testing::Test::HasFailure()) {
      const size_t taken = queue_.Take(static_cast<size_t>(std::min(records, batch)),
                                       [this](LogEvent& record) { EXPECT_EQ(record.line, taken_++); });
      if (taken == 0) return;
      records -= static_cast<int>(taken);
    }
  }
  int put() const { return put_; }
  int taken() const { return taken_; }

 private:
  ThreadQueue& queue_;
  int put_ = 0;
  int taken_ = 0;
};

// Steps of (records put, records taken) that stop the taker right at a
// block's end while the producer comes round the ring, grow the ring while
// the taker lags, and shrink it and reuse its blocks once it catches up.
TEST(ThreadQueueTest, RecordsComeOutInOrderThroughGrowthAndReuse) {
  const std::vector<std::pair<int, int>> steps = {
      {2 * kBlock, 2 * kBlock},      // both blocks full, all taken: the taker stands at a block's end
      {2 * kBlock, 1},               // round the ring while the taker stands there
      {kBlock, 3 * kBlock},          // and past it
      {5 * kBlock + 7, kBlock - 1},  // the ring grows behind a lagging taker
      {3, 20 * kBlock},              // all taken
      {9 * kBlock, 9 * kBlock},      // the grown ring is reused
      {12 * kBlock, 6 * kBlock},     // grows again; the taker stops at a block's end
      {kBlock + 1, 7 * kBlock},      // the ring shrinks past the blocks emptied
      {20 * kBlock, 20 * kBlock},
  };
  BlockPool pool;
  ThreadQueue queue(pool);
  Numbered numbered(queue);
  for (const auto& [put, take] : steps) {
    numbered.Put(put);
    numbered.Take(take);
  }
  numbered.Take(numbered.put());
  EXPECT_EQ(numbered.taken(), numbered.put());
}

TEST(ThreadQueueTest, RandomPutsAndTakesComeOutInOrder) {
  const uint32_t seed = 20261217;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> size(0, 3 * kBlock);
  BlockPool pool;
  ThreadQueue queue(pool);
  Numbered numbered(queue);
  for (int step = 0; step < 4000 && !testing::Test::HasFailure(); ++step) {
    numbered.Put(size(random));
    numbered.Take(size(random), 1 + size(random) % 97);
  }
  numbered.Take(numbered.put());
  EXPECT_EQ(numbered.taken(), numbered.put()) << "seed " << seed;
}

// The producer and a taker on threads of their own; the taker pauses now and
// then, so that the ring grows and is reused while both run.
TEST(ThreadQueueTest, ProducerAndTakerOnTwoThreadsKeepTheOrder) {
  constexpr int kRecords = 200'000;
  BlockPool pool;
  ThreadQueue queue(pool);
  std::thread producer([&queue] {
    for (int i = 0; i < kRecords; ++i) {
      if (!queue.Put({.line = i})) std::abort();
    }
  });
  int next = 0;
  const auto check = [&next](LogEvent& record) { EXPECT_EQ(record.line, next++); };
  for (int round = 0; next < kRecords && !testing::Test::HasFailure(); ++round) {
    queue.Take(100, check);
    if (round % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  producer.join();
  EXPECT_EQ(queue.Take(100, check), 0u);
}

// With nobody taking, the producer keeps pace for a moment at most, and
// then goes on as far as memory allows; the records still come out in order.
TEST(ThreadQueueTest, ProducerGoesOnPastAStalledTaker) {
  BlockPool pool;
  ThreadQueue queue(pool);
  Numbered numbered(queue);
  numbered.Put(static_cast<int>(3 * ThreadQueue::kPaceRecords));
  EXPECT_EQ(queue.Backlog(), 3 * ThreadQueue::kPaceRecords);
  numbered.Take(numbered.put(), 256);
  EXPECT_EQ(queue.Backlog(), 0u);
}

// Under kNeverWait a flood never waits for a taker that moves slowly (one
// record, then a sleep): the producer's puts all return while more waits
// than kHoldFlooder would have left, which brings a producer past
// kPaceRecords back to half that at each block's end. The records still
// come out in order.
TEST(ThreadQueueTest, NeverWaitPolicyNeverHoldsTheProducer) {
  constexpr int kRecords = static_cast<int>(ThreadQueue::kPaceRecords) + 16 * kBlock;
  BlockPool pool;
  ThreadQueue queue(pool);
  std::atomic<bool> produced{false};
  int next = 0;
  const auto check = [&next](LogEvent& record) { EXPECT_EQ(record.line, next++); };
  // Moves the head, so that a producer keeping pace would not take it for
  // stalled, but far more slowly than the producer puts.
  std::thread taker([&] {
    while (!produced.load()) {
      queue.Take(1, check);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  for (int i = 0; i < kRecords; ++i) {
    if (!queue.Put({.line = i}, OverflowPolicy::kNeverWait)) std::abort();
  }
  const uint64_t backlog = queue.Backlog();
  produced.store(true);
  taker.join();
  EXPECT_GT(backlog, ThreadQueue::kPaceRecords / 2 + kBlock) << "the producer waited for the taker";
  while (queue.Take(256, check) > 0) {
  }
  EXPECT_EQ(next, kRecords);
}

// The ring that an ended thread grew goes back to the pool once its records
// are taken, not before; the queue then serves its next owner in order.
TEST(ThreadQueueTest, EndedThreadsRingShrinksOnceEmptied) {
  BlockPool pool;
  ThreadQueue queue(pool);
  Numbered numbered(queue);
  numbered.Put(40 * kBlock);
  const size_t free_before = pool.resident_free() + pool.released_free();
  queue.Close();
  queue.ShrinkIfClosed();
  EXPECT_EQ(pool.resident_free() + pool.released_free(), free_before);
  numbered.Take(numbered.put());
  queue.ShrinkIfClosed();
  EXPECT_GE(pool.resident_free() + pool.released_free(), free_before + 40 - ThreadQueue::kKeptBlocks);
  ASSERT_TRUE(queue.Claim());
  numbered.Put(10 * kBlock + 3);
  numbered.Take(numbered.put() - numbered.taken());
  EXPECT_EQ(queue.Backlog(), 0u);
}

// Puts records from the calling thread until the queue answers full;
// returns how many went in.
int PutUntilFull(RecordQueue& queue, uint32_t limit) {
  int queued = 0;
  while (queue.Put({.line = queued}, limit) == kQueued) ++queued;
  return queued;
}

// The tests below put from threads of their own, which end before the queue
// does (a thread's queue is closed at its end).

// One thread keeps to the limit exactly: taken records make room again, and
// a new limit applies from the next record on.
TEST(RecordQueueTest, OneThreadKeepsToTheLimit) {
  RecordQueue queue;
  std::thread([&queue] {
    EXPECT_EQ(PutUntilFull(queue, 10), 10);
    EXPECT_EQ(queue.Put({}, 10), kFull);
    EXPECT_EQ(queue.Take(4, [](LogEvent&) {}), 4u);
    EXPECT_EQ(PutUntilFull(queue, 10), 4);
    EXPECT_EQ(PutUntilFull(queue, 25), 15);
    EXPECT_EQ(queue.CountBacklog().records, 25u);
    EXPECT_EQ(queue.Put({}, kNoLimit), kQueued);
  }).join();
}

// Two threads share the room: neither is refused while the queues hold less
// than the limit, and together they pass it by less than the limit. The
// first takes its share, all the room, with one record; the second fills
// the queues to the limit; the first then spends the rest of its share.
TEST(RecordQueueTest, TwoThreadsStayWithinTwiceTheLimit) {
  constexpr uint32_t kLimit = 1000;
  RecordQueue queue;
  std::atomic<int> step{0};
  int first_queued = 0;
  std::thread first([&] {
    first_queued = queue.Put({}, kLimit) == kQueued ? 1 : 0;
    step.store(1);
    while (step.load() != 2) std::this_thread::yield();
    first_queued += PutUntilFull(queue, kLimit);
  });
  while (step.load() != 1) std::this_thread::yield();
  int second_queued = 0;
  std::thread([&] { second_queued = PutUntilFull(queue, kLimit); }).join();
  EXPECT_EQ(queue.CountBacklog().records, kLimit);
  step.store(2);
  first.join();
  const RecordQueue::Backlog backlog = queue.CountBacklog();
  EXPECT_EQ(backlog.queues, 2u);
  EXPECT_EQ(backlog.records, static_cast<uint64_t>(first_queued + second_queued));
  EXPECT_LT(backlog.records, 2 * kLimit);
}

const char* const kThreadTags[] = {"t0", "t1", "t2", "t3"};

// Four threads at once, each record taken once and each thread's in order;
// then threads that come and go one after another reuse the queues of those
// that ended.
TEST(RecordQueueTest, EachThreadInOrderAndEndedThreadsQueuesAreReused) {
  constexpr int kThreads = 4;
  constexpr int kRecords = 50'000;
  RecordQueue queue;
  std::atomic<int> running{kThreads};
  // Every thread has its queue before any ends: a thread that ended first
  // would hand its queue to a later one.
  std::atomic<int> registered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&queue, &running, &registered, t] {
      for (int i = 0; i < kRecords; ++i) {
        if (queue.Put({.line = i, .tag = kThreadTags[t]}, kNoLimit) != kQueued) std::abort();
        if (i == 0) {
          registered.fetch_add(1);
          while (registered.load() < kThreads) std::this_thread::yield();
        }
      }
      running.fetch_sub(1);
    });
  }
  std::vector<int> next(kThreads, 0);
  const auto check = [&next](LogEvent& record) {
    const int t = record.tag()[1] - '0';
    EXPECT_EQ(record.line, next[static_cast<size_t>(t)]++) << "thread " << t;
  };
  const auto take_all = [&] {
    while (queue.Take(256, check) > 0 && !testing::Test::HasFailure()) {
    }
  };
  while (running.load() > 0) take_all();
  for (std::thread& thread : threads) thread.join();
  take_all();
  EXPECT_EQ(next, std::vector<int>(kThreads, kRecords));
  EXPECT_EQ(queue.thread_queues(), static_cast<size_t>(kThreads));

  for (int round = 0; round < 20; ++round) {
    std::thread([&queue] {
      for (int i = 0; i < 3; ++i) queue.Put({.line = i, .tag = "t0"}, kNoLimit);
    }).join();
    next[0] = 0;
    take_all();
    EXPECT_EQ(next[0], 3);
  }
  EXPECT_EQ(queue.thread_queues(), static_cast<size_t>(kThreads));
}

}  // namespace
}  // namespace vog
