#include "base/stop_deadline.h"

#include <cstdlib>
#include <thread>

namespace ovra {

void EndProcessAfter(std::chrono::milliseconds grace, int status) {
  // Detached: the process's normal end must not wait for it. _Exit runs no
  // exit handler, so nothing that may be stuck is touched again.
  std::thread([grace, status] {
    std::this_thread::sleep_for(grace);
    std::_Exit(status);
  }).detach();
}

}  // namespace ovra
