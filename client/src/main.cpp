// monitor-client: prints the device's CPU, memory and disk usage of the last
// two minutes. Takes no arguments; exits 0 after the exchange, 1 when no
// connection to the device could be made, 74 at once (one line on standard
// error, no device asked) when it was started with standard output closed.
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "base/standard_descriptors.h"
#include "libwyx.h"
#include "monitor_query.h"
#include "timestamp.h"

namespace {

// Nobody could read the answer (sysexits' EX_IOERR).
constexpr int kExitCannotWrite = 74;

}  // namespace

int main() {
  // Before the messaging library opens its sockets, one of which would take
  // the number of a standard output that the caller closed.
  if (const ovra::Result<void> held = ovra::HoldStandardDescriptors(); !held.ok()) {
    std::cerr << "monitor-client: " << held.error() << "\n";
    return monitor_client::kExitInitFailed;
  }
  if (ovra::StandardDescriptorWasClosed(STDOUT_FILENO)) {
    std::cerr << "monitor-client: cannot write standard output: "
              << ovra::WriteFailure(STDOUT_FILENO, EBADF) << "\n";
    return kExitCannotWrite;
  }
  ConnectCallback connect_callback = [](_WyxDeviceId*, void*, int32_t) {};
  RouterEventCallback router_event_callback = [](uint16_t prot, const char*, uint32_t len,
                                                 void*) {
    std::cout << "prot == " << prot << " len" << len << std::endl;
  };
  return monitor_client::RunMonitorQuery(connect_callback, router_event_callback, std::cout,
                                         getCurrentTimestamp);
}
