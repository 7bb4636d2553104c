/*
 * Exercises Result with a move-only value, a string value and void, reading back ok(), error() and
 * the value.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ovra {
namespace {

// Both returns convert implicitly. A unique_ptr cannot be copied, so this compiles only while
// Result moves its value in.
Result<std::unique_ptr<int>> Make(bool fail) {
  if (fail) return Error{"no int today"};
  return std::make_unique<int>(7);
}

TEST(ResultTest, HoldsAValueOrAnError) {
  Result<std::unique_ptr<int>> made = Make(false);
  ASSERT_TRUE(made.ok());
  // The first star reaches the unique_ptr inside the Result, the second its int.
  EXPECT_EQ(**made, 7);
  EXPECT_EQ(made.error(), "");
  // A move-only value moves out.
  const std::unique_ptr<int> taken = std::move(made).value();
  EXPECT_EQ(*taken, 7);

  const Result<std::unique_ptr<int>> failed = Make(true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no int today");
}

TEST(ResultTest, AStringValueIsNotTakenForAnError) {
  // Error is an aggregate with no conversion from std::string, so only the value constructor fits.
  const Result<std::string> text = std::string("hello");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "hello");
  EXPECT_EQ(text->size(), 5u);
}

TEST(ResultTest, VoidSaysOnlyWhetherItFailed) {
  EXPECT_TRUE(Result<void>().ok());
  EXPECT_EQ(Result<void>().error(), "");
  const Result<void> failed = Error{"refused"};
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "refused");
}

}  // namespace
}  // namespace ovra
