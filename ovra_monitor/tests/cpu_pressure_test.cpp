// The pool's look at the processors: room when this process does nothing,
// and one verdict per window.
#include "core/cpu_pressure.h"

#include <gtest/gtest.h>

#include <thread>

namespace ovra::monitor {
namespace {

using Clock = std::chrono::steady_clock;

TEST(CpuPressure, AnIdleProcessHasRoomOncePerWindow) {
  constexpr auto kWindow = std::chrono::milliseconds(10);
  const auto created = Clock::now();
  CpuPressure pressure;
  const bool at_once = pressure.HasRoom();
  // A loaded machine may pause this thread past a window; only a call made
  // within one says anything.
  if (Clock::now() - created < kWindow) {
    EXPECT_FALSE(at_once) << "no window has passed yet";
  }

  // Sleeping, this process uses no processor, however busy the machine is.
  std::this_thread::sleep_for(3 * kWindow);
  EXPECT_TRUE(pressure.HasRoom());
  const auto window_began = Clock::now();
  const bool again = pressure.HasRoom();
  if (Clock::now() - window_began < kWindow / 2) {
    EXPECT_FALSE(again) << "a new window has just begun";
  }
}

}  // namespace
}  // namespace ovra::monitor
