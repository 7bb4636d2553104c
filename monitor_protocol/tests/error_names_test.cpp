// How error codes read in messages.
#include "monitor_protocol/error_names.h"

#include <gtest/gtest.h>

namespace monitor_protocol {
namespace {

TEST(ErrorCodeName, FirstNameOfTheCatalogueOrTheNumber) {
  EXPECT_EQ(ErrorCodeName(0), "ERR_OK");
  EXPECT_EQ(ErrorCodeName(2), "ERR_PARAMETER");
  EXPECT_EQ(ErrorCodeName(770), "ERR_L7_UNKNOWNCMD");
  EXPECT_EQ(ErrorCodeName(36), "36");
  EXPECT_EQ(ErrorCodeName(-5), "-5");
}

}  // namespace
}  // namespace monitor_protocol
