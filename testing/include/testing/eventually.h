// Waiting for a condition instead of sleeping for a guessed time.
#ifndef TESTING_EVENTUALLY_H_
#define TESTING_EVENTUALLY_H_

#include <chrono>
#include <functional>

namespace ovra_testing {

// Checks `condition` until it holds or `timeout` has passed; whether it
// held. The checks start a millisecond apart and slow down to `pace`, so a
// condition that comes true at once is seen at once; a condition that
// starts a process or asks a device passes a longer pace. The condition is
// checked at least once, and once more when the time is up, so a slow
// machine never fails a condition that came true at the last moment. A
// condition may also do a step of the test (send, query) before it looks.
[[nodiscard]] bool Eventually(std::chrono::milliseconds timeout,
                              const std::function<bool()>& condition,
                              std::chrono::milliseconds pace = std::chrono::milliseconds(50));

}  // namespace ovra_testing

#endif  // TESTING_EVENTUALLY_H_
