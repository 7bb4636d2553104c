// Messages are formatted byte for byte as the C library's snprintf formats
// them, whether the writer formats the captured arguments or the caller
// formats the message itself: every case goes through Vogger::Log onto the
// console and is compared with snprintf's text, cut at 1023 bytes.
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logger/vog.h"
#include "testing/stdout_capture.h"

// The cases pass formats built at run time, and some that the compiler
// would question on purpose (a short given an int, flags that a conversion
// ignores): both sides get exactly the same format and arguments.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wformat-truncation"
#pragma GCC diagnostic ignored "-Wformat-overflow"
#endif

namespace vog {
namespace {

constexpr size_t kStampSize = 23;
const std::string kHead = " INFO  f:1 t: ";

// Logs cases and remembers what snprintf makes of each.
class Cases {
 public:
  template <typename... Args>
  void Add(const char* format, Args... args) {
    char text[1024];
    const int saved_errno = errno;
    const int written = std::snprintf(text, sizeof(text), format, args...);
    expected_.emplace_back(text, written < 0 ? 0 : std::min<size_t>(static_cast<size_t>(written), 1023));
    formats_.emplace_back(format);
    errno = saved_errno;
    Vogger::Log(INFO, "t", "f", 1, format, args...);
  }

  // A format that stays where it is for the rest of the process.
  const char* Keep(std::string format) { return kept_.emplace_back(std::move(format)).c_str(); }

  size_t size() const { return expected_.size(); }

  // Whether `out` holds one line per case, each with the expected message.
  ::testing::AssertionResult Written(const std::string& out) const {
    size_t at = 0;
    for (size_t i = 0; i < expected_.size(); ++i) {
      const std::string line_head = kHead + expected_[i] + "\n";
      if (out.size() < at + kStampSize || out.compare(at + kStampSize, line_head.size(), line_head) != 0) {
        const size_t end = out.find('\n', at + kStampSize);
        return ::testing::AssertionFailure()
               << "case " << i << ", format \"" << formats_[i] << "\"\n  expected: \"" << expected_[i]
               << "\"\n  written:  \"" << out.substr(at, end == std::string::npos ? std::string::npos : end - at)
               << "\"";
      }
      at += kStampSize + line_head.size();
    }
    if (at != out.size()) return ::testing::AssertionFailure() << "more output: " << out.substr(at, 200);
    return ::testing::AssertionSuccess();
  }

 private:
  std::vector<std::string> expected_;
  std::vector<std::string> formats_;
  std::deque<std::string> kept_;
};

class PrintfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Vogger::DisableSyslog();
    unsetenv("VOG_DEFAULT_LEVEL");
    Vogger::SetLevel(DEBUG);
    Vogger::SetConsoleColor(false);
    Vogger::SetQueueLimit(0);
    Vogger::Flush();
  }
};

void AddIntegers(Cases& cases) {
  const char* const flags[] = {"", "-", "+", " ", "#", "0", "'", "-+", "#0", "+ 0"};
  const char* const sizes[] = {"", "7", "1", ".3", "8.4", ".0"};
  const int values[] = {0, 1, -1, 42, INT_MIN, INT_MAX, 1234567};
  int n = 0;
  for (const char conversion : std::string("diouxX")) {
    for (const char* flag : flags) {
      for (const char* size : sizes) {
        const char* format = cases.Keep(std::string("[%") + flag + size + conversion + "]");
        cases.Add(format, values[n++ % 7]);
      }
    }
  }
  // Length modifiers, at the types' ends.
  cases.Add("%hhd %hhu %hhx %hhd", 300, -1, 255, -129);
  cases.Add("%hd %hu %hx %hd", 70000, -1, 65535, -32769);
  cases.Add("%ld %lu %lx %lo", LONG_MIN, ULONG_MAX, LONG_MAX, 8L);
  cases.Add("%lld %llu %llX %+lld", LLONG_MIN, ULLONG_MAX, LLONG_MAX, 0LL);
  cases.Add("%jd %ju %jx", INTMAX_MIN, UINTMAX_MAX, INTMAX_MAX);
  cases.Add("%zd %zu %zx %zi", static_cast<ssize_t>(-5), SIZE_MAX, size_t{4096}, static_cast<ssize_t>(7));
  cases.Add("%td %tu %tx", PTRDIFF_MIN, static_cast<ptrdiff_t>(-1), PTRDIFF_MAX);
  cases.Add("%.0d|%.0x|%#.0o|%#x|%#o|%5.0d|", 0, 0, 0, 0, 0, 0);
  cases.Add("%d %i %d", INT_MIN, INT_MIN, INT_MAX);
  cases.Add("%lld|%30lld|%-30lld|%030lld", LLONG_MIN, LLONG_MIN, LLONG_MIN, LLONG_MIN);
  cases.Add("%'d %'lld %'.10d", 1234567, 9876543210LL, 42);
}

void AddFloats(Cases& cases) {
  const char* const specs[] = {"%f", "%e", "%g", "%a", "%F", "%E", "%G", "%A", "%.0f", "%#.0e", "%+.3g",
                               "% 10.4f", "%-12.2e|", "%012.3f", "%#g", "%.20g", "%lf", "%.1a"};
  const double values[] = {0.0, -0.0, 1.5, -2.25e-300, 1e300, NAN, -NAN, INFINITY, -INFINITY,
                           DBL_MIN / 4, DBL_MAX, 0.1, 123456789.125, -1.0 / 3.0};
  int n = 0;
  for (const char* spec : specs) {
    for (int i = 0; i < 4; ++i) cases.Add(spec, values[n++ % 14]);
  }
  for (const double value : values) cases.Add("%g|%010.2f|%-+8.1e|%A", value, value, value, value);
  const long double long_values[] = {0.0L, -0.0L, 1.5L, LDBL_MAX, LDBL_MIN, LDBL_TRUE_MIN, NAN, -INFINITY,
                                     1e-4000L, 3.14159265358979323846264338327950288L};
  for (const long double value : long_values) cases.Add("%Lf|%.30Lg|%Le|%La|%#-20.3LG|", value, value, value, value, value);
}

void AddStringsAndCharacters(Cases& cases) {
  const char unterminated[5] = {'h', 'e', 'l', 'l', 'o'};
  cases.Add("%.5s|%.3s|%.*s|", unterminated, unterminated, 4, unterminated);
  cases.Add("%.0s|", "abc");
  const char* const null = nullptr;
  cases.Add("%s|%.3s|%.6s|%10s|%-10s|%.10s", null, null, null, null, null, null);
  cases.Add("%s|%10s|%-10s|%.2s|%10.2s|%-10.2s|", "abc", "abc", "abc", "abc", "abc", "abc");
  cases.Add("%s%s%s", "", "", "");
  cases.Add("%s: %s, %s", "grüße", "€uro", "日本語");
  cases.Add("%.4s|%.5s|%.1s|", "€uro", "日本語", "ü");  // cut inside a character
  cases.Add("%c%c%c|%5c|%-5c|", 'a', 0, 255, 'x', 'y');
  cases.Add("%c", 'A' + 256);
  cases.Add("%p %p %20p %-20p|", static_cast<void*>(nullptr), reinterpret_cast<void*>(0x1234),
            reinterpret_cast<void*>(0xdeadbeef), static_cast<void*>(nullptr));
  cases.Add("100%% %d%%%%", 5);
  cases.Add("%%");
  cases.Add("no conversion at all");
  cases.Add("");
  const std::string long_text(150, 'y');
  cases.Add("%s|%s", long_text.c_str(), "short");
  cases.Add("%s|%s", long_text.c_str(), long_text.c_str());  // beyond a record: formatted by the caller
  const std::string longer_text(1100, 'z');
  cases.Add("%s", longer_text.c_str());
  cases.Add("%.1100s|", longer_text.c_str());
}

void AddStars(Cases& cases) {
  cases.Add("[%*d] [%*d] [%-*d]", 5, 42, -5, 42, 5, 42);
  cases.Add("[%.*d] [%.*d] [%.*f]", 3, 7, -1, 7, 0, 2.5);
  cases.Add("[%*.*f] [%*.*e] [%-*.*g]", 10, 2, 3.14159, -12, 3, 2.5e10, 8, 1, 0.5);
  cases.Add("[%*.*s] [%.*s] [%*s]", 8, 2, "abcdef", -3, "abcdef", -8, "ab");
  cases.Add("[%*c] [%-*c]", 4, 'q', 4, 'r');
  cases.Add("[%0*lld] [%+*.*ld]", 20, LLONG_MIN, 10, 5, 77L);
  cases.Add("[%*.*Lf]", 12, 4, 2.5L);
}

void AddErrno(Cases& cases) {
  for (const int value : {0, EINVAL, ENOENT, EAGAIN, 9999, -1}) {
    errno = value;
    cases.Add("%m");
    errno = value;
    cases.Add("[%-30m] [%.5m] [%*m] %d", 12, 7);
  }
  errno = EPIPE;
  cases.Add("[%.*m] [%*.*m]", 3, 20, 4);
}

// Messages cut at 1023 bytes, also inside a multi-byte character, and those
// whose arguments printf itself refuses.
void AddCuts(Cases& cases) {
  cases.Add("%1022d\xc3\xa9", 1);         // the cut falls after the first byte of é
  cases.Add("%*d%s", 1021, 1, "\xe2\x82\xac");  // after two bytes of €
  cases.Add("%1023d%s", 1, "cut");
  cases.Add("%1024d|%d", 1, 2);
  cases.Add("%1100.1050f", 1.0);
  cases.Add(cases.Keep(std::string(1022, 'x') + "\xc3\xbc%d"), 5);
  cases.Add(cases.Keep(std::string(1500, 'l') + "%s"), "after the cut");
  cases.Add("%.2000d", 3);
  cases.Add("%-1030s|", "left");
  cases.Add("%s%1020d", "\xf0\x9f\x98\x80", 1);  // a four-byte character, then the cut
}

// What the caller formats itself: positional arguments, wide characters and
// strings, %n and glibc's own length modifiers.
void AddCallerFormatted(Cases& cases) {
  cases.Add("%2$d %1$d %2$s", 1, "two");
  cases.Add("%ls|%lc|%5ls", L"wide", static_cast<wint_t>(L'x'), L"ab");
  int count = 0;
  cases.Add("abc%n|%d", &count, 5);
  cases.Add("%qd %Zd", 5LL, static_cast<size_t>(6));
  cases.Add("%Ld", 7LL);
  cases.Add("%hs|%hc", "x", 'y');
  cases.Add("trailing %");
  cases.Add("%1$*2$d|", 5, 8);
  cases.Add("%99999999999d|", 1);
}

TEST_F(PrintfTest, EveryConversionFlagAndSizeIsWrittenAsSnprintfWritesIt) {
  Cases cases;
  std::string out;
  {
    ovra_testing::StdoutCapture capture(&Vogger::Flush);
    AddIntegers(cases);
    AddFloats(cases);
    AddStringsAndCharacters(cases);
    AddStars(cases);
    AddErrno(cases);
    AddCuts(cases);
    AddCallerFormatted(cases);
    out = capture.Finish();
  }
  EXPECT_GE(cases.size(), 300u);
  EXPECT_TRUE(cases.Written(out));
}

// Random formats made of the conversions that the writer formats, with
// random arguments, against snprintf. Each format consumes the leading
// arguments of one of a few fixed argument lists, so that both sides can be
// called with the arguments' true types.
class RandomCases {
 public:
  explicit RandomCases(uint32_t seed) : random_(seed) {}

  enum Kind : char { kInt = 'I', kLong = 'L', kLongLong = 'Q', kSize = 'Z', kDouble = 'D', kLongDouble = 'E',
                     kString = 'S', kPointer = 'P' };
  static constexpr const char* kShapes[] = {"IIDSQ", "SILEI", "ISISP", "DIIDZ", "IIISE", "SSSIL"};

  // A random format for the arguments of `shape`; sets a bit of `stars`
  // for each argument that is a * width or precision.
  std::string Format(const char* shape, unsigned& star_args) {
    std::string format = Literal();
    star_args = 0;
    for (size_t i = 0; shape[i] != '\0' && Chance(6, 7); ++i) {
      std::string stars;
      // An int may be a * width or precision of the conversion after it.
      if (shape[i] == kInt && shape[i + 1] != '\0' && Chance(1, 4)) {
        stars = Chance(1, 2) ? "*" : ".*";
        star_args |= 1u << i++;
        if (stars == "*" && shape[i] == kInt && shape[i + 1] != '\0' && Chance(1, 2)) {
          stars += ".*";
          star_args |= 1u << i++;
        }
      }
      format += Conversion(shape[i], stars);
      if (Chance(1, 12)) format += Pick<const char*>({"%m", "%-12m", "%.3m"});
      format += Literal();
    }
    return format;
  }

  // Logs `format` with random arguments of `shape`'s types; the arguments
  // in `star_args` are widths and precisions.
  void Add(Cases& cases, const char* format, const char* shape, unsigned star_args) {
    errno = Pick<int>({0, EINVAL, ENOENT, 999});
    star_args_ = star_args;
    const std::string_view s(shape);
    // Drawn one by one, so that a seed makes the same case with any compiler.
    if (s == "IIDSQ") {
      const int a = IntAt(0), b = IntAt(1);
      const double c = Double();
      const char* d = String();
      cases.Add(format, a, b, c, d, LongLong());
    } else if (s == "SILEI") {
      const char* a = String();
      const int b = IntAt(1);
      const long c = Long();
      const long double d = LongDouble();
      cases.Add(format, a, b, c, d, IntAt(4));
    } else if (s == "ISISP") {
      const int a = IntAt(0);
      const char* b = String();
      const int c = IntAt(2);
      const char* d = String();
      cases.Add(format, a, b, c, d, Pointer());
    } else if (s == "DIIDZ") {
      const double a = Double();
      const int b = IntAt(1), c = IntAt(2);
      const double d = Double();
      cases.Add(format, a, b, c, d, Size());
    } else if (s == "IIISE") {
      const int a = IntAt(0), b = IntAt(1), c = IntAt(2);
      const char* d = String();
      cases.Add(format, a, b, c, d, LongDouble());
    } else {
      const char* a = String();
      const char* b = String();
      const char* c = String();
      const int d = IntAt(3);
      cases.Add(format, a, b, c, d, Long());
    }
  }

  uint32_t Below(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_); }

 private:
  bool Chance(uint32_t in, uint32_t of) { return Below(of) < in; }

  template <typename T>
  T Pick(std::initializer_list<T> choices) {
    return *(choices.begin() + Below(static_cast<uint32_t>(choices.size())));
  }

  std::string Literal() {
    std::string text;
    const uint32_t size = Chance(1, 40) ? 200 + Below(1000) : Below(6);
    for (uint32_t i = 0; i < size; ++i) {
      text += Pick<const char*>({"a", "Z", " ", ",", "[", "%%", "\xc3\xa9", "\xe2\x82\xac", "\n", "0"});
    }
    return text;
  }

  std::string Flags() {
    std::string flags;
    for (const char flag : std::string("-+ #0'")) {
      if (Chance(1, 5)) flags += flag;
    }
    return flags;
  }

  // Width and precision, unless `stars` takes them from the arguments.
  std::string Sizes(const std::string& stars) {
    if (!stars.empty()) return stars;
    std::string sizes;
    if (Chance(1, 2)) sizes += std::to_string(Chance(1, 30) ? 1000 + Below(100) : Below(25));
    if (Chance(1, 2)) sizes += "." + (Chance(1, 6) ? std::string() : std::to_string(Below(30)));
    return sizes;
  }

  std::string Conversion(char kind, const std::string& stars) {
    const std::string head = "%" + Flags() + Sizes(stars);
    switch (kind) {
      case kInt: return head + Pick<const char*>({"", "hh", "h"}) + Pick<char>({'d', 'i', 'o', 'u', 'x', 'X'});
      case kLong: return head + Pick<const char*>({"l", "j", "t"}) + Pick<char>({'d', 'i', 'o', 'u', 'x', 'X'});
      case kLongLong: return head + "ll" + Pick<char>({'d', 'i', 'o', 'u', 'x', 'X'});
      case kSize: return head + "z" + Pick<char>({'d', 'u', 'x'});
      case kDouble: return head + Pick<const char*>({"", "l"}) + Pick<char>({'f', 'F', 'e', 'E', 'g', 'G', 'a', 'A'});
      case kLongDouble: return head + "L" + Pick<char>({'f', 'F', 'e', 'E', 'g', 'G', 'a', 'A'});
      case kString: return head + "s";
      default: return head + "p";
    }
  }

  // The int argument at `position`: small when it is a width or precision,
  // as printf pads up to the width.
  int IntAt(int position) {
    return (star_args_ >> position & 1) != 0 ? static_cast<int>(Below(1140)) - 40 : Int();
  }
  int Int() {
    return Chance(1, 3) ? Pick<int>({0, 1, -1, INT_MIN, INT_MAX, 'x', 255})
                        : static_cast<int>(random_());
  }
  long Long() { return Chance(1, 3) ? Pick<long>({0, -1, LONG_MIN, LONG_MAX}) : static_cast<long>(Bits()); }
  long long LongLong() { return Chance(1, 3) ? Pick<long long>({0, LLONG_MIN, LLONG_MAX}) : static_cast<long long>(Bits()); }
  size_t Size() { return Chance(1, 3) ? Pick<size_t>({0, SIZE_MAX}) : static_cast<size_t>(Bits()); }
  uint64_t Bits() { return (uint64_t{random_()} << 32) | random_(); }
  double Double() {
    if (Chance(1, 3)) return Pick<double>({0.0, -0.0, NAN, -NAN, INFINITY, -INFINITY, DBL_MIN / 8, DBL_MAX, 0.5});
    if (Chance(1, 2)) return std::ldexp(static_cast<double>(Int()), static_cast<int>(Below(80)) - 40);
    const uint64_t bits = Bits();
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  long double LongDouble() {
    if (Chance(1, 4)) return Pick<long double>({LDBL_MAX, LDBL_MIN, -LDBL_TRUE_MIN, 1e-4000L});
    return static_cast<long double>(Double()) / 3;
  }
  const char* String() {
    static const std::string kLong(170, 'k');
    static const std::string kLonger(400, 'K');
    return Pick<const char*>({nullptr, "", "a", "hello world", "gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac", kLong.c_str(),
                              kLonger.c_str(), "tab\there"});
  }
  void* Pointer() { return Chance(1, 3) ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(Bits())); }

  std::mt19937 random_;
  unsigned star_args_ = 0;
};

// 100,000 cases over 2,000 random formats; VOG_PRINTF_SEED picks another
// seed than the fixed one, to search for a failing case.
TEST_F(PrintfTest, RandomFormatsAndArgumentsAreWrittenAsSnprintfWritesThem) {
  constexpr int kFormats = 2000;
  constexpr int kCases = 100'000;
  const char* seed_text = std::getenv("VOG_PRINTF_SEED");
  const uint32_t seed = seed_text != nullptr ? static_cast<uint32_t>(std::strtoul(seed_text, nullptr, 10)) : 20261217;
  std::printf("seed %u\n", seed);
  std::fflush(stdout);
  RandomCases random(seed);
  Cases cases;
  struct Format {
    const char* text;
    const char* shape;
    unsigned star_args;
  };
  std::vector<Format> formats;
  for (int i = 0; i < kFormats; ++i) {
    const char* shape = RandomCases::kShapes[random.Below(std::size(RandomCases::kShapes))];
    unsigned star_args = 0;
    const char* text = cases.Keep(random.Format(shape, star_args));
    formats.push_back({text, shape, star_args});
  }
  std::string out;
  {
    ovra_testing::StdoutCapture capture(&Vogger::Flush);
    for (int i = 0; i < kCases; ++i) {
      const Format& format = formats[random.Below(kFormats)];
      random.Add(cases, format.text, format.shape, format.star_args);
    }
    out = capture.Finish();
  }
  EXPECT_TRUE(cases.Written(out)) << "seed " << seed;
}

}  // namespace
}  // namespace vog
