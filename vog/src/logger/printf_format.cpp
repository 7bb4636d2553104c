/*
 * Splits a printf format once into pieces, each a run of literal text followed by at most one
 * conversion, so that a call's arguments can be copied as raw bytes first and turned into text
 * later. Parse builds the pieces, Capture walks them to take the arguments from a va_list, and
 * Render walks them again over the captured bytes. Those bytes carry no type tags, so Capture and
 * RenderConversion must agree exactly on order and type: the * values of a conversion first, then
 * its own value. A format that cannot be parsed is still returned, marked as not capturable.
 */
#include "logger/printf_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace vog {
namespace {

// The captured length that stands for a null string pointer.
constexpr uint16_t kNullString = UINT16_MAX;
// A captured string is never longer than this: a message keeps no more.
constexpr size_t kMaxString = kMaxMessage;
// Digits of a width or precision: more could overflow printf's int.
constexpr size_t kMaxDigits = 9;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends `value`'s bytes at `next` when they fit before `end`.
template <typename T>
bool Put(char*& next, const char* end, const T& value) {
  // A value that does not fit leaves `next` where it was. Values are packed without padding, so
  // they go in and out through memcpy rather than a possibly misaligned pointer.
  if (static_cast<size_t>(end - next) < sizeof(T)) return false;
  std::memcpy(next, &value, sizeof(T));
  next += sizeof(T);
  return true;
}

// The reverse of Put. REQUIRES: a T was put at `next`; there is no end to check against, so
// reading with another type would shift every later argument.
template <typename T>
T Take(const char*& next) {
  T value;
  std::memcpy(&value, next, sizeof(T));
  next += sizeof(T);
  return value;
}

// One conversion through snprintf. The spec is a single conversion cut out
// of a format that Parse accepted, and `values` have the types it takes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Values>
int Snprintf(char* out, size_t size, const char* spec, Values... values) {
  // The result is the length of the whole text even when `size` cuts it short, which Render needs
  // for its total. With `size` 0 nothing is written and `out` may be null.
  return std::snprintf(out, size, spec, values...);
}
#pragma GCC diagnostic pop

// The conversion with its * arguments in front of `values`.
template <typename... Values>
int WithStars(char* out, size_t size, const char* spec, int stars, const int (&star)[2], Values... values) {
  // The number of arguments in a call is fixed at compile time, so each count of stars needs its
  // own call. Two stars are a width and then a precision, the order printf takes them in.
  switch (stars) {
    case 0:
      return Snprintf(out, size, spec, values...);
    case 1:
      return Snprintf(out, size, spec, star[0], values...);
    default:
      return Snprintf(out, size, spec, star[0], star[1], values...);
  }
}

// Copies `text` as snprintf would: at most size - 1 bytes and a NUL.
int CopyBare(std::string_view text, char* out, size_t size) {
  if (size > 0) {
    const size_t copied = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), copied);
    out[copied] = '\0';
  }
  // The full length, not the copied one: 10 bytes of text with `size` 4 copy 3 bytes and a NUL,
  // and return 10.
  return static_cast<int>(text.size());
}

}  // namespace

std::unique_ptr<PrintfFormat> PrintfFormat::Parse(const char* format) {
  auto parsed = std::make_unique<PrintfFormat>(Key(), format);
  parsed->capturable_ = parsed->ParseAll();
  if (!parsed->capturable_) {
    // ParseAll may have stored pieces before it met the conversion it refuses; none of them may be
    // kept.
    parsed->pieces_.clear();
    parsed->literals_.clear();
  }
  return parsed;
}

bool PrintfFormat::ParseAll() {
  Piece piece;
  size_t at = 0;
  while (at < text_.size()) {
    if (text_[at] != '%') {
      literals_.push_back(text_[at++]);
      continue;
    }
    // A lone % at the end compares the string's terminating NUL here, and ParseConversion then
    // refuses it. An escaped %% joins the literal text, so "100%% of %d" has one conversion,
    // preceded by the 8 bytes "100% of ".
    if (text_[at + 1] == '%') {
      literals_.push_back('%');
      at += 2;
      continue;
    }
    piece.literal_size = static_cast<uint32_t>(literals_.size() - piece.literal_begin);
    at = ParseConversion(at + 1, piece);
    if (at == 0) return false;
    pieces_.push_back(piece);
    piece = Piece();
    piece.literal_begin = static_cast<uint32_t>(literals_.size());
  }
  // The text after the last conversion becomes a final piece without a conversion, added even when
  // it is empty. Render stops at it.
  piece.literal_size = static_cast<uint32_t>(literals_.size() - piece.literal_begin);
  pieces_.push_back(piece);
  return true;
}

// `at` is the index just after the %. Returns the index just after the conversion, or 0 to refuse
// the format; 0 can never be a real result, as a conversion takes at least two characters.
size_t PrintfFormat::ParseConversion(size_t at, Piece& piece) {
  const size_t start = at - 1;
  const char* text = text_.c_str();
  // Digits and then '$' (here, or after a '*') make a positional argument.
  const auto digits_end = [text](size_t from) {
    while (IsDigit(text[from])) ++from;
    return from;
  };
  const auto positional = [&](size_t from) { return text[digits_end(from)] == '$'; };
  // Positional arguments such as "%2$d" may be used out of order, while Capture takes arguments
  // strictly from left to right.
  if (positional(at)) return 0;
  while (text[at] != '\0' && std::strchr("-+ #0'", text[at]) != nullptr) ++at;
  if (text[at] == '*') {
    if (positional(++at)) return 0;
    ++piece.stars;
  } else {
    if (digits_end(at) - at > kMaxDigits) return 0;
    at = digits_end(at);
  }
  if (text[at] == '.') {
    ++at;
    if (text[at] == '*') {
      if (positional(++at)) return 0;
      ++piece.stars;
      // Tells Capture that the last star is the precision: the second one in "%*.*s", the only one
      // in "%.*s".
      piece.star_precision = true;
    } else {
      const size_t end = digits_end(at);
      if (end - at > kMaxDigits) return 0;
      // A dot without digits means precision 0, as in C. The value is needed as a number because
      // Capture must know how far a %s may read.
      piece.precision = 0;
      for (; at < end; ++at) piece.precision = piece.precision * 10 + (text[at] - '0');
    }
  }
  enum class Length { kNone, kChar, kShort, kLong, kLongLong, kIntMax, kSize, kPtrdiff, kLongDouble };
  Length length = Length::kNone;
  switch (text[at]) {
    case 'h':
      length = text[at + 1] == 'h' ? Length::kChar : Length::kShort;
      at += length == Length::kChar ? 2 : 1;
      break;
    case 'l':
      length = text[at + 1] == 'l' ? Length::kLongLong : Length::kLong;
      at += length == Length::kLongLong ? 2 : 1;
      break;
    case 'j': length = Length::kIntMax; ++at; break;
    case 'z': length = Length::kSize; ++at; break;
    case 't': length = Length::kPtrdiff; ++at; break;
    case 'L': length = Length::kLongDouble; ++at; break;
    default: break;
  }
  const char conversion = text[at];
  switch (conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
      switch (length) {
        // A variadic call promotes char and short to int, so int is what must be taken. The spec
        // keeps its h or hh, and snprintf narrows the value when it prints.
        case Length::kNone: case Length::kChar: case Length::kShort: piece.type = Type::kInt; break;
        case Length::kLong: piece.type = Type::kLong; break;
        case Length::kLongLong: piece.type = Type::kLongLong; break;
        case Length::kIntMax: piece.type = Type::kIntMax; break;
        case Length::kSize: piece.type = Type::kSize; break;
        case Length::kPtrdiff: piece.type = Type::kPtrdiff; break;
        case Length::kLongDouble: return 0;
      }
      break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      if (length == Length::kNone || length == Length::kLong) {
        piece.type = Type::kDouble;
      } else if (length == Length::kLongDouble) {
        piece.type = Type::kLongDouble;
      } else {
        return 0;
      }
      break;
    case 'c': piece.type = Type::kInt; break;
    case 's': piece.type = Type::kString; break;
    case 'p': piece.type = Type::kPointer; break;
    case 'm': piece.type = Type::kErrno; break;
    default: return 0;  // %n, wide, glibc's own, unknown, or the end
  }
  // With an l, %c and %s take wide characters, which are not captured; every other length is
  // refused here too.
  if (length != Length::kNone && (conversion == 'c' || conversion == 's' || conversion == 'p' || conversion == 'm')) {
    return 0;
  }
  ++at;
  const size_t size = at - start;
  // One byte of `spec` must stay free for the terminating NUL. The copy does not write it, so it
  // relies on a new Piece starting with `spec` zeroed.
  if (size >= sizeof(piece.spec)) return 0;
  std::memcpy(piece.spec, text + start, size);
  // Exactly "%d" or "%s", without flags, width or precision: RenderConversion can then do without
  // snprintf.
  piece.bare = (size == 2 && (conversion == 'd' || conversion == 's'));
  return at;
}

// REQUIRES: the format is capturable, since otherwise there are no pieces and nothing would be
// taken. Returns the bytes used, where 0 is a success (no arguments), or nullopt when they do not
// fit in `room`. `args` is used up either way.
std::optional<size_t> PrintfFormat::Capture(va_list args, int saved_errno, char* out, size_t room) const {
  char* next = out;
  const char* const end = out + room;
  for (const Piece& piece : pieces_) {
    int precision = piece.precision;
    for (int star = 0; star < piece.stars; ++star) {
      const int value = va_arg(args, int);
      if (!Put(next, end, value)) return std::nullopt;
      // A negative precision counts as none given, as in printf. The value is stored unchanged,
      // because snprintf applies the same rule later.
      if (piece.star_precision && star == piece.stars - 1) precision = value < 0 ? -1 : value;
    }
    bool fits = true;
    switch (piece.type) {
      case Type::kNone: break;
      case Type::kInt: fits = Put(next, end, va_arg(args, int)); break;
      case Type::kLong: fits = Put(next, end, va_arg(args, long)); break;
      case Type::kLongLong: fits = Put(next, end, va_arg(args, long long)); break;
      case Type::kIntMax: fits = Put(next, end, va_arg(args, intmax_t)); break;
      case Type::kSize: fits = Put(next, end, va_arg(args, size_t)); break;
      case Type::kPtrdiff: fits = Put(next, end, va_arg(args, ptrdiff_t)); break;
      case Type::kDouble: fits = Put(next, end, va_arg(args, double)); break;
      case Type::kLongDouble: fits = Put(next, end, va_arg(args, long double)); break;
      case Type::kPointer: fits = Put(next, end, va_arg(args, void*)); break;
      case Type::kErrno: fits = Put(next, end, saved_errno); break;
      case Type::kString: {
        const char* const string = va_arg(args, const char*);
        if (string == nullptr) {
          fits = Put(next, end, kNullString);
          break;
        }
        // Checked before the subtraction below, which would otherwise wrap round. A string is
        // stored as a 16-bit length and its bytes without a NUL, so "abc" takes 5 bytes.
        if (static_cast<size_t>(end - next) < sizeof(uint16_t)) return std::nullopt;
        const size_t left = std::min(static_cast<size_t>(end - next) - sizeof(uint16_t), kMaxString);
        // One byte more than fits tells a string that does not fit; a
        // precision says how far the string may be read at all.
        const size_t limit = precision >= 0 ? std::min(static_cast<size_t>(precision), left + 1) : left + 1;
        // With 10 bytes left and no precision, a string of 25 stops the count at 11 and is
        // refused. With precision 4 at most 4 bytes are read, so the string need not end in a NUL.
        const size_t size = strnlen(string, limit);
        if (size > left) return std::nullopt;
        Put(next, end, static_cast<uint16_t>(size));
        std::memcpy(next, string, size);
        next += size;
        break;
      }
    }
    if (!fits) return std::nullopt;
  }
  return static_cast<size_t>(next - out);
}

// REQUIRES: `captured` came from Capture on this same format. The result points into `out`, so it
// lasts only until `out` is used again; it is empty when a conversion fails.
std::string_view PrintfFormat::Render(std::string_view captured, MessageBuffer& out) const {
  const char* arguments = captured.data();
  size_t used = 0;
  // What printf would have written in all, to fail where it fails: beyond
  // INT_MAX bytes.
  int64_t total = 0;
  for (const Piece& piece : pieces_) {
    const size_t copied = std::min<size_t>(piece.literal_size, kMaxMessage - used);
    std::memcpy(out.data() + used, literals_.data() + piece.literal_begin, copied);
    used += copied;
    total += piece.literal_size;
    if (piece.type == Type::kNone) break;
    // Once the message is full, conversions still run with no room: each must move `arguments`
    // past its values and add its length to the total.
    const bool full = used == kMaxMessage;
    const int written =
        RenderConversion(piece, arguments, full ? nullptr : out.data() + used, full ? 0 : out.size() - used);
    if (written < 0) return {};
    total += written;
    if (total > INT_MAX) return {};
    // `written` may exceed what was stored: 50 with 20 bytes left adds only 20. This keeps `used`
    // within kMaxMessage, so the subtractions cannot wrap.
    used += std::min<size_t>(static_cast<size_t>(written), kMaxMessage - used);
  }
  return {out.data(), used};
}

// Moves `arguments` past what this conversion captured and returns its full length, as snprintf
// does, or a negative value on failure.
int PrintfFormat::RenderConversion(const Piece& piece, const char*& arguments, char* out, size_t size) {
  int star[2] = {0, 0};
  for (int i = 0; i < piece.stars; ++i) star[i] = Take<int>(arguments);
  const auto format = [&](auto value) { return WithStars(out, size, piece.spec, piece.stars, star, value); };
  switch (piece.type) {
    case Type::kNone:
      return 0;
    case Type::kInt: {
      const int value = Take<int>(arguments);
      if (!piece.bare) return format(value);
      const fmt::format_int text(value);
      return CopyBare({text.data(), text.size()}, out, size);
    }
    case Type::kLong: return format(Take<long>(arguments));
    case Type::kLongLong: return format(Take<long long>(arguments));
    case Type::kIntMax: return format(Take<intmax_t>(arguments));
    case Type::kSize: return format(Take<size_t>(arguments));
    case Type::kPtrdiff: return format(Take<ptrdiff_t>(arguments));
    case Type::kDouble: return format(Take<double>(arguments));
    case Type::kLongDouble: return format(Take<long double>(arguments));
    case Type::kPointer: return format(Take<void*>(arguments));
    case Type::kErrno:
      // %m takes no argument: it prints errno as it was at the call.
      errno = Take<int>(arguments);
      return WithStars(out, size, piece.spec, piece.stars, star);
    case Type::kString: {
      const uint16_t length = Take<uint16_t>(arguments);
      if (length == kNullString) {
        // A bare %s gets its text here; with a width or precision, snprintf is given the null
        // pointer and decides what to print.
        return piece.bare ? CopyBare("(null)", out, size) : format(static_cast<const char*>(nullptr));
      }
      const std::string_view text(arguments, length);
      arguments += length;
      if (piece.bare) return CopyBare(text, out, size);
      // The captured bytes have no NUL and the next argument follows them directly, so snprintf
      // needs a terminated copy.
      char string[kMaxString + 1];
      std::memcpy(string, text.data(), text.size());
      string[text.size()] = '\0';
      return format(static_cast<const char*>(string));
    }
  }
  return -1;
}

}  // namespace vog
