// The pause before the program exits.
#ifndef CLIENT_SRC_PAUSE_H_
#define CLIENT_SRC_PAUSE_H_

#include <ctime>

namespace monitor_client {

// Sleeps for `duration` in full: a signal that interrupts the sleep does not
// shorten it, the remaining time is slept.
void PauseFor(timespec duration);

// The program's pause of two seconds.
void PauseBeforeExit();

}  // namespace monitor_client

#endif  // CLIENT_SRC_PAUSE_H_
