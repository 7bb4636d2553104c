#include "logger/block_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <utility>

namespace vog {

static_assert(BlockPool::kBlocksPerChunk > 0);

void BlockPool::Unmap::operator()(std::byte* chunk) const noexcept { munmap(chunk, kChunkBytes); }

QueueBlock* BlockPool::Get() noexcept {
  for (;;) {
    QueueBlock* block = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        block = free_.back();
        free_.pop_back();
      } else if (!released_.empty()) {
        block = released_.back();
        released_.pop_back();
        RestorePages(block);
      }
    }
    if (block != nullptr) {
      block->next = nullptr;
      block->end = 0;
      return block;
    }
    // Another thread may take the new chunk's blocks first: then this one
    // maps another.
    if (!AddChunk()) return nullptr;
  }
}

void BlockPool::Give(QueueBlock* block) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(block);  // within the capacity: see free_
}

void BlockPool::Trim() noexcept {
  for (;;) {
    QueueBlock* block = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (free_.size() <= kResidentFree) return;
      // The oldest free block: the one least likely to be in a cache.
      block = free_.front();
      free_.erase(free_.begin());
    }
    // Outside the mutex: a system call, while producers may want blocks.
    ReleasePages(block);
    std::lock_guard<std::mutex> lock(mutex_);
    released_.push_back(block);  // within the capacity: see released_
  }
}

size_t BlockPool::resident_free() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return free_.size();
}

size_t BlockPool::released_free() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return released_.size();
}

void BlockPool::Reserve(size_t blocks) noexcept {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (free_.size() >= blocks) return;
    }
    if (!AddChunk()) return;  // rings grow as memory allows instead
  }
}

bool BlockPool::AddChunk() noexcept {
  // Mapped and faulted in before the mutex is taken: that takes a while,
  // and other threads may meanwhile give blocks back or take others.
  Chunk chunk = MapChunk();
  if (chunk == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    chunks_.reserve(chunks_.size() + 1);
    free_.reserve((chunks_.size() + 1) * kBlocksPerChunk);
    released_.reserve((chunks_.size() + 1) * kBlocksPerChunk);
  } catch (const std::bad_alloc&) {
    return false;  // the chunk is unmapped again
  }
  for (size_t i = 0; i < kBlocksPerChunk; ++i) {
    free_.push_back(::new (static_cast<void*>(chunk.get() + i * sizeof(QueueBlock))) QueueBlock);
  }
  chunks_.push_back(std::move(chunk));
  return true;
}

namespace {

// The whole pages of a block: its slots but the first and last few, which
// share a page with the neighbouring blocks.
std::pair<std::byte*, size_t> WholePages(QueueBlock* block) noexcept {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + sizeof(QueueBlock)) / page * page;
  return {reinterpret_cast<std::byte*>(first), end > first ? end - first : 0};
}

}  // namespace

void BlockPool::ReleasePages(QueueBlock* block) noexcept {
  // The pages read as zeros afterwards; the block's bookkeeping is set anew
  // when it is handed out (Get), and its slots hold no record.
  const auto [pages, bytes] = WholePages(block);
  if (bytes > 0) madvise(pages, bytes, MADV_DONTNEED);
}

void BlockPool::RestorePages(QueueBlock* block) noexcept {
  // As for a new chunk: one call rather than a fault every few records.
  const auto [pages, bytes] = WholePages(block);
  if (bytes > 0) madvise(pages, bytes, MADV_POPULATE_WRITE);
}

BlockPool::Chunk BlockPool::MapChunk() noexcept {
  // Twice the size, then the ends trimmed, leaves a chunk on a 2 MiB
  // boundary, where a huge page can back it.
  void* const mapped =
      mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  std::byte* const start = static_cast<std::byte*>(mapped);
  const uintptr_t address = reinterpret_cast<uintptr_t>(mapped);
  const size_t lead = (kChunkBytes - address % kChunkBytes) % kChunkBytes;
  if (lead > 0) munmap(start, lead);
  munmap(start + lead + kChunkBytes, kChunkBytes - lead);
  std::byte* const chunk = start + lead;
  // Both are requests. Where the kernel has no huge pages for the process
  // (or no such advice), the chunk has ordinary pages; where it cannot
  // fault pages in ahead, records fault them in as before.
  madvise(chunk, kChunkBytes, MADV_HUGEPAGE);
  madvise(chunk, kChunkBytes, MADV_POPULATE_WRITE);
  return Chunk(chunk);
}

}  // namespace vog
