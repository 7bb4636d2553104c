// One queued log record.
#ifndef VOG_LOGGER_LOG_EVENT_H_
#define VOG_LOGGER_LOG_EVENT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "logger/printf_format.h"
#include "logger/utils.h"

namespace vog {

// What a record is for. The values of the switch records are part of the
// record's documented layout; the others never leave the engine.
enum class LogKind : int32_t {
  kOrdinary = 0,
  kSyslogOn = 1,     // switches system-log output on
  kSyslogOff = 2,    // switches system-log output off
  kFlushMarker = 3,  // answers a Flush() or a FATAL record's wait; never written
};

// A record. Its three texts share one buffer, kept inside the record when
// they fit, so that an ordinary record costs the caller no allocation. A move
// copies only the bytes in use and leaves the source empty.
//
// The message is either its text or, when `format` is set, the arguments
// that the format captured on the caller (PrintfFormat::Capture): whoever
// writes the record formats them then.
class LogEvent {
 public:
  // A record's fields before it is built. The queue builds the record from
  // them right in its own slot, so a record is never built twice.
  struct Fields {
    std::string_view message{};
    std::string_view file{};
    int32_t line = 0;
    VogLevel level = DEBUG;
    std::string_view tag{};
    LogKind kind = LogKind::kOrdinary;
    uint64_t stamp = 0;
    std::atomic<bool>* written = nullptr;
    // Set when `message` holds captured arguments, not text.
    const PrintfFormat* format = nullptr;
  };

  LogEvent() = default;
  explicit LogEvent(const Fields& fields);
  LogEvent(LogEvent&& other) noexcept { TakeFrom(other); }
  LogEvent& operator=(LogEvent&& other) noexcept;
  ~LogEvent() = default;

  // The message's text: the record's own, or formatted into `buffer`.
  std::string_view message(MessageBuffer& buffer) const {
    return format != nullptr ? format->Render(MessagePart(), buffer) : MessagePart();
  }
  std::string_view file() const { return {Text() + message_size_, file_size_}; }
  std::string_view tag() const { return {Text() + message_size_ + file_size_, tag_size_}; }

  int32_t line = 0;
  VogLevel level = DEBUG;
  LogKind kind = LogKind::kOrdinary;
  // When the record was logged (StampClock); 0 when it was not stamped.
  uint64_t stamp = 0;
  // When set, the writer sets `*written` (release) once the record is out:
  // a flush marker, a FATAL record. Its caller waits for that.
  std::atomic<bool>* written = nullptr;
  // Formats the message when it is written; null when it is text already.
  const PrintfFormat* format = nullptr;

  // Room for a typical record's texts (tag, file, and the message or its
  // captured arguments); it makes the record kSize bytes.
  static constexpr size_t kInlineText = 192;

  // What a record occupies in the queue: four records to a page.
  static constexpr size_t kSize = 256;

 private:
  // How many slots ahead of its own a record being built claims the cache
  // lines of the slot there (see the constructor): at about 40 ns a record,
  // four records give the transfer from the worker's core (100-150 ns on a
  // virtual machine) time to end before the record is built; two did not,
  // and one record in 25 waited for its lines.
  static constexpr size_t kPrefetchAhead = 4;

  std::string_view MessagePart() const { return {Text(), message_size_}; }
  const char* Text() const { return heap_text_ ? heap_text_.get() : inline_text_; }
  size_t TextSize() const { return size_t{message_size_} + file_size_ + tag_size_; }
  void TakeFrom(LogEvent& other) noexcept;

  uint32_t message_size_ = 0;
  uint32_t file_size_ = 0;
  uint32_t tag_size_ = 0;
  std::unique_ptr<char[]> heap_text_;  // only when the texts exceed kInlineText
  char inline_text_[kInlineText];
};

}  // namespace vog

#endif  // VOG_LOGGER_LOG_EVENT_H_
