// monitor-client: prints the device's CPU, memory and disk usage of the last
// two minutes. Takes no arguments; exits 0 after the exchange, 1 when no
// connection to the device could be made.
#include <iostream>

#include "libwyx.h"
#include "monitor_query.h"
#include "timestamp.h"

int main() {
  ConnectCallback connect_callback = [](_WyxDeviceId*, void*, int32_t) {};
  RouterEventCallback router_event_callback = [](uint16_t prot, const char*, uint32_t len,
                                                 void*) {
    std::cout << "prot == " << prot << " len" << len << std::endl;
  };
  return monitor_client::RunMonitorQuery(connect_callback, router_event_callback, std::cout,
                                         getCurrentTimestamp);
}
