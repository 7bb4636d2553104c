// Bounds how long an orderly stop may take.
//
// Stopping writes the log lines still queued and flushes the output, and may
// wait for work in flight (a query of a silent device). When nobody reads the
// output (a full pipe, a stopped terminal), that waits for good, and the
// service would no longer stop on SIGTERM. Once armed, the
// deadline ends the process when the grace has passed, whatever it is doing
// then; lines not yet written are lost.

#ifndef BASE_STOP_DEADLINE_H_
#define BASE_STOP_DEADLINE_H_

#include <chrono>

namespace ovra {

// Ends the process with `status` after `grace`, unless it ended before.
void EndProcessAfter(std::chrono::milliseconds grace, int status);

}  // namespace ovra

#endif  // BASE_STOP_DEADLINE_H_
