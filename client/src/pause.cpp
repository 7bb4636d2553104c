#include "pause.h"

#include <cerrno>

namespace monitor_client {

void PauseFor(timespec duration) {
  // nanosleep leaves the time still to sleep in its second argument, so the
  // same record serves as request and remainder.
  while (nanosleep(&duration, &duration) == -1 && errno == EINTR) {
  }
}

void PauseBeforeExit() { PauseFor(timespec{.tv_sec = 2, .tv_nsec = 0}); }

}  // namespace monitor_client
