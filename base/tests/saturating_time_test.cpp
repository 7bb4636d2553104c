// The time arithmetic that must hold for any time a device sends. Run under
// UBSan in the asan build: an overflow here fails the test.
#include "base/saturating_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace ovra {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(SaturatingTime, Extremes) {
  const struct {
    int64_t a, b, sum, difference;
  } cases[] = {
      {0, 0, 0, 0},
      {1, 2, 3, -1},
      {kMax, 1, kMax, kMax - 1},
      {kMax, kMax, kMax, 0},
      {kMax, kMin, -1, kMax},
      {kMin, -1, kMin, kMin + 1},
      {kMin, kMin, kMin, 0},
      {kMin, kMax, -1, kMin},
      {-1, kMin, kMin, kMax},
      {0, kMin, kMin, kMax},
      {kMax - 5, 60, kMax, kMax - 65},
      {kMin + 5, 60, kMin + 65, kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(SaturatingSub(c.a, c.b), c.difference) << c.a << " - " << c.b;
  }
}

}  // namespace
}  // namespace ovra
