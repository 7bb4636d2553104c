/*
 * Turns the system clock's reading into whole seconds by integer division: 1,999,999,999 ns gives
 * 1.
 */
#include "timestamp.h"

#include <chrono>

int64_t getCurrentTimestamp() {
  const int64_t nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  return nanoseconds / 1'000'000'000;
}
