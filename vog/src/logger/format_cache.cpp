#include "logger/format_cache.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

namespace vog {
namespace {

// 64 KiB of slots, touched only where entries land; at most three quarters
// are used, so that a probe soon meets an empty slot.
constexpr size_t kSlotBits = 13;
constexpr size_t kSlots = size_t{1} << kSlotBits;
constexpr size_t kMaxEntries = kSlots / 4 * 3;

struct Entry {
  const char* address;
  std::unique_ptr<const PrintfFormat> format;
};

struct Table {
  std::array<std::atomic<const Entry*>, kSlots> slots{};
  // The rest only with the mutex held.
  std::mutex mutex;
  std::deque<Entry> entries;  // never shrinks: slots point into it
};

// Built on first use and never destroyed: records queued at exit still
// point to their formats while the engine's teardown writes them.
Table& TheTable() {
  alignas(Table) static unsigned char storage[sizeof(Table)];
  static Table* const table = ::new (static_cast<void*>(storage)) Table();
  return *table;
}

size_t Home(const char* format) {
  return static_cast<size_t>((reinterpret_cast<uintptr_t>(format) * UINT64_C(0x9E3779B97F4A7C15)) >>
                             (64 - kSlotBits));
}

// The entry for `format`'s address, or the index of the empty slot where it
// would go.
const Entry* Probe(const Table& table, const char* format, size_t& empty) {
  for (size_t slot = Home(format);; slot = (slot + 1) % kSlots) {
    const Entry* entry = table.slots[slot].load(std::memory_order_acquire);
    if (entry == nullptr) {
      empty = slot;
      return nullptr;
    }
    if (entry->address == format) return entry;
  }
}

const PrintfFormat* Usable(const Entry& entry, const char* format) {
  const PrintfFormat& parsed = *entry.format;
  return parsed.capturable() && std::strcmp(parsed.text(), format) == 0 ? &parsed : nullptr;
}

}  // namespace

const PrintfFormat* FormatCache::Find(const char* format) {
  Table& table = TheTable();
  size_t empty = 0;
  if (const Entry* entry = Probe(table, format, empty)) return Usable(*entry, format);
  std::lock_guard<std::mutex> lock(table.mutex);
  // Another thread may have added it since.
  if (const Entry* entry = Probe(table, format, empty)) return Usable(*entry, format);
  if (table.entries.size() >= kMaxEntries) return nullptr;
  const Entry& entry = table.entries.emplace_back(Entry{format, PrintfFormat::Parse(format)});
  table.slots[empty].store(&entry, std::memory_order_release);
  return Usable(entry, format);
}

void FormatCache::BeforeFork() { TheTable().mutex.lock(); }

void FormatCache::AfterFork() { TheTable().mutex.unlock(); }

}  // namespace vog
