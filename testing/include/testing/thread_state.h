// What a thread of this process is doing, as the kernel tells it: for tests
// that must wait until a worker sleeps or is blocked, instead of sleeping
// for a guessed time.
#ifndef TESTING_THREAD_STATE_H_
#define TESTING_THREAD_STATE_H_

#include <optional>
#include <string>

namespace ovra_testing {

struct ThreadState {
  char state = '?';          // R running, S sleeping, D uninterruptible, ...
  std::string wait_channel;  // the kernel function it waits in; "0" where hidden
  long voluntary_switches = -1;  // times it gave up a processor to wait
};

// The first thread of this process named `name` (its comm); nothing when
// none is.
std::optional<ThreadState> ThreadNamed(const std::string& name);

// Whether the thread named `name` sleeps in a wait whose kernel function
// contains `channel` (e.g. "futex", "poll"). Where the kernel hides
// wait channels, sleeping at all must do.
bool ThreadWaitsIn(const std::string& name, const std::string& channel);

}  // namespace ovra_testing

#endif  // TESTING_THREAD_STATE_H_
