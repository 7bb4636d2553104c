#include "logger/log_event.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "logger/prefetch.h"

namespace vog {

// The queue's memory per record, and so the engine's memory per queued
// record, is what the record's layout promises.
static_assert(sizeof(LogEvent) == LogEvent::kSize);

LogEvent::LogEvent(const Fields& fields)
    : line(fields.line),
      level(fields.level),
      kind(fields.kind),
      stamp(fields.stamp),
      written(fields.written),
      format(fields.format),
      message_size_(static_cast<uint32_t>(fields.message.size())),
      file_size_(static_cast<uint32_t>(fields.file.size())),
      tag_size_(static_cast<uint32_t>(fields.tag.size())) {
  // A thread's queue builds records in consecutive slots, whose cache lines
  // the worker holds: it read (and emptied) the records they held before. A store
  // to such a line waits in the processor's store buffer until the line comes
  // over, and the caller's next load that must wait for its own earlier
  // stores (copying the arguments it just wrote) then waits for all of them:
  // about 150 ns a record on a virtual machine. Asking for the slot
  // kPrefetchAhead records on now has its lines handed over while this
  // record and the next few are built. Past a block's end the hint reaches memory
  // that is no slot (the queue claims the next block's first slots itself);
  // that costs a line's transfer and nothing else.
  PrefetchRangeForWrite(reinterpret_cast<const std::byte*>(this) + kPrefetchAhead * kSize, kSize);
  char* text = inline_text_;
  if (TextSize() > kInlineText) {
    heap_text_ = std::make_unique_for_overwrite<char[]>(TextSize());
    text = heap_text_.get();
  }
  for (const std::string_view part : {fields.message, fields.file, fields.tag}) {
    if (part.empty()) continue;  // an empty view may hold no pointer at all
    std::memcpy(text, part.data(), part.size());
    text += part.size();
  }
}

LogEvent& LogEvent::operator=(LogEvent&& other) noexcept {
  if (this != &other) TakeFrom(other);
  return *this;
}

void LogEvent::TakeFrom(LogEvent& other) noexcept {
  line = other.line;
  level = other.level;
  kind = other.kind;
  stamp = other.stamp;
  written = std::exchange(other.written, nullptr);
  format = std::exchange(other.format, nullptr);
  message_size_ = std::exchange(other.message_size_, 0);
  file_size_ = std::exchange(other.file_size_, 0);
  tag_size_ = std::exchange(other.tag_size_, 0);
  heap_text_ = std::move(other.heap_text_);
  if (!heap_text_ && TextSize() > 0) std::memcpy(inline_text_, other.inline_text_, TextSize());
}

}  // namespace vog
