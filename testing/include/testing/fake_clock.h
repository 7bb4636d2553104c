// Running a child under a fake clock (libfaketime), the way users freeze or
// step time in their own tests: the library, preloaded, answers every look
// at the real-time and monotonic clocks with the time it is given.
#ifndef TESTING_FAKE_CLOCK_H_
#define TESTING_FAKE_CLOCK_H_

#include <string>
#include <vector>

namespace ovra_testing {

// Whether children can run under a fake clock: libfaketime is installed
// (scripts/install-deps.sh installs it) and this is not a sanitizer build.
[[nodiscard]] bool FakeClockAvailable();

// Environment entries ("NAME=value") for a child whose clocks stand still at
// `time`, e.g. "2023-11-14 22:13:20".
std::vector<std::string> FrozenClock(const std::string& time);

// Environment entries for a child whose clocks stand still at the time that
// the file `path` holds, read anew at every look: writing another time into
// the file steps the child's clocks there.
std::vector<std::string> ClockFromFile(const std::string& path);

}  // namespace ovra_testing

#endif  // TESTING_FAKE_CLOCK_H_
