#include "testing/fake_clock.h"

namespace ovra_testing {

bool FakeClockAvailable() { return OVRA_LIBFAKETIME[0] != '\0'; }

std::vector<std::string> FrozenClock(const std::string& time) {
  return {std::string("LD_PRELOAD=") + OVRA_LIBFAKETIME, "FAKETIME=" + time};
}

std::vector<std::string> ClockFromFile(const std::string& path) {
  // Without FAKETIME_NO_CACHE the library would read the file only every
  // few seconds.
  return {std::string("LD_PRELOAD=") + OVRA_LIBFAKETIME, "FAKETIME_TIMESTAMP_FILE=" + path,
          "FAKETIME_NO_CACHE=1"};
}

}  // namespace ovra_testing
