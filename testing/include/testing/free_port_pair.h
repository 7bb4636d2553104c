// Loopback ports for tests and benchmarks that start a device.

#ifndef TESTING_FREE_PORT_PAIR_H_
#define TESTING_FREE_PORT_PAIR_H_

#include <cstdint>

namespace ovra_testing {

// A port P of 127.0.0.1 such that P and P + 1 were both free a moment ago (a
// device serves requests on P and pushes events on P + 1). Throws
// std::runtime_error when no such pair turns up.
uint16_t FreePortPair();

}  // namespace ovra_testing

#endif  // TESTING_FREE_PORT_PAIR_H_
