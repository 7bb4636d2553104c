// Loopback ports for tests and benchmarks that start a device.

#ifndef TESTING_FREE_PORT_PAIR_H_
#define TESTING_FREE_PORT_PAIR_H_

#include <cstdint>

namespace ovra_testing {

// A port P such that P and P + 1 were both free on every address a moment
// ago (a device serves requests on P and pushes events on P + 1, on any
// loopback address), below the kernel's range for outgoing connections where
// it has room. Throws
// std::runtime_error when no such pair turns up.
uint16_t FreePortPair();

}  // namespace ovra_testing

#endif  // TESTING_FREE_PORT_PAIR_H_
