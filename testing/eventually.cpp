/*
 * Repeats a check until it succeeds or a steady-clock deadline passes, sleeping between tries.
 */
#include "testing/eventually.h"

#include <algorithm>
#include <thread>

namespace ovra_testing {

bool Eventually(std::chrono::milliseconds timeout, const std::function<bool()>& condition,
                std::chrono::milliseconds pace) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  std::chrono::milliseconds pause(1);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(pause);
    // With a pace of 50 the sleeps are 1, 2, 4, 8, 16, 32 and then 50 ms.
    pause = std::min(pause * 2, pace);
  }
  return condition();
}

}  // namespace ovra_testing
