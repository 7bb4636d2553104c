// Sums and differences of epoch seconds that never overflow: times come from
// devices, and a stamp near either end of int64_t must not wrap a window's
// edge, a chart's span or an axis' ticks around to the other end.
#ifndef BASE_SATURATING_TIME_H_
#define BASE_SATURATING_TIME_H_

#include <cstdint>
#include <limits>

namespace ovra {

// a + b, or the nearest end of int64_t when the sum does not fit.
constexpr int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// a - b, or the nearest end of int64_t when the difference does not fit.
constexpr int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace ovra

#endif  // BASE_SATURATING_TIME_H_
