// The wall clock as the monitoring service counts time: whole seconds since
// the Unix epoch.
#ifndef CLIENT_SRC_TIMESTAMP_H_
#define CLIENT_SRC_TIMESTAMP_H_

#include <cstdint>

// Reads the real-time clock at nanosecond resolution and truncates to whole
// seconds (never rounds up).
int64_t getCurrentTimestamp();

#endif  // CLIENT_SRC_TIMESTAMP_H_
