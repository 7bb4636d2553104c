// A printf format taken apart, so that a caller can copy its arguments by
// their conversions and a writer can format them later, byte for byte as the
// C library's printf would have formatted them on the caller.
#ifndef VOG_LOGGER_PRINTF_FORMAT_H_
#define VOG_LOGGER_PRINTF_FORMAT_H_

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vog {

// A message keeps at most this many bytes of the formatted text.
inline constexpr size_t kMaxMessage = 1023;
// Room for one formatted message and the terminating NUL that snprintf adds.
using MessageBuffer = std::array<char, kMaxMessage + 1>;

// A parsed format. Its conversions are those whose arguments can be copied
// exactly: d i o u x X with hh h l ll j z t, c, s, p, e E f F g G a A with l
// and L, m, each with the flags - + space # 0 ', a width and a precision
// (digits or *), and %%. Anything else (%n, positional arguments, wide
// characters and strings, q Z I, unknown conversions, a width or precision
// beyond 9 digits) leaves the format not capturable, and the caller formats
// the message itself.
//
// Immutable once parsed, so that any thread may read it.
class PrintfFormat {
 public:
  // Parses `format` (not null).
  static std::unique_ptr<PrintfFormat> Parse(const char* format);

  // Only Parse makes one.
  struct Key {
    explicit Key() = default;
  };
  PrintfFormat(Key, const char* format) : text_(format) {}

  PrintfFormat(const PrintfFormat&) = delete;
  PrintfFormat& operator=(const PrintfFormat&) = delete;

  // The format's text, as given to Parse.
  const char* text() const { return text_.c_str(); }
  bool capturable() const { return capturable_; }

  // Copies the arguments that the conversions take from `args` into `out`,
  // at most `room` bytes; `saved_errno` is what %m prints. A string is read
  // only up to its precision, and never beyond `room` + 1 bytes. Returns the
  // bytes used, or nothing when they would not fit; `args` is used up either
  // way. REQUIRES: capturable().
  std::optional<size_t> Capture(va_list args, int saved_errno, char* out, size_t room) const;

  // Formats arguments captured by Capture into `out` and returns the message:
  // the first kMaxMessage bytes of what printf would write (cut inside a
  // multi-byte character too), or nothing at all where printf fails.
  std::string_view Render(std::string_view captured, MessageBuffer& out) const;

 private:
  // The C type an argument is read as, and passed on as.
  enum class Type : uint8_t {
    kNone,  // the literal text after the last conversion
    kInt,
    kLong,
    kLongLong,
    kIntMax,
    kSize,
    kPtrdiff,
    kDouble,
    kLongDouble,
    kPointer,
    kString,
    kErrno,  // %m: no argument, errno at the call
  };

  // Literal text, then one conversion (none in the last piece).
  struct Piece {
    uint32_t literal_begin = 0;  // in literals_
    uint32_t literal_size = 0;
    Type type = Type::kNone;
    uint8_t stars = 0;        // ints taken for * width and precision
    bool star_precision = false;
    bool bare = false;        // %d or %s alone: formatted without snprintf
    int32_t precision = -1;   // a literal precision; -1 for none
    char spec[32] = {};       // the conversion alone, "%-08.3lld"
  };

  bool ParseAll();
  // Parses the conversion at text_[at] (after its '%'); returns where the
  // text goes on, or 0 when the conversion cannot be captured.
  size_t ParseConversion(size_t at, Piece& piece);

  // Formats `piece`'s conversion with its captured argument at `arguments`
  // into `out` of `size` bytes (none when null); returns what snprintf
  // returns and advances `arguments`.
  static int RenderConversion(const Piece& piece, const char*& arguments, char* out, size_t size);

  std::string text_;
  std::string literals_;  // the literal texts, %% as %
  std::vector<Piece> pieces_;
  bool capturable_ = false;
};

}  // namespace vog

#endif  // VOG_LOGGER_PRINTF_FORMAT_H_
