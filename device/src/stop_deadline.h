// Bounds how long an orderly stop may take.
//
// Stopping writes the log lines still queued and flushes the output. When
// nobody reads the output (a full pipe, a stopped terminal), that waits for
// good, and the device would no longer stop on SIGTERM. Once armed, the
// deadline ends the process when the grace has passed, whatever it is doing
// then; lines not yet written are lost.

#ifndef OVRA_DEVICE_SRC_STOP_DEADLINE_H_
#define OVRA_DEVICE_SRC_STOP_DEADLINE_H_

#include <chrono>

namespace ovra_device {

// Ends the process with `status` after `grace`, unless it ended before.
void EndProcessAfter(std::chrono::milliseconds grace, int status);

}  // namespace ovra_device

#endif  // OVRA_DEVICE_SRC_STOP_DEADLINE_H_
