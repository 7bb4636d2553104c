#include "logger/asymmetric_fence.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vog {
namespace {

bool Membarrier(int command) noexcept { return syscall(SYS_membarrier, command, 0, 0) == 0; }

}  // namespace

void AsymmetricFence::Register() noexcept {
  if (registered_.load(std::memory_order_relaxed)) return;
  if (Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) && Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED)) {
    registered_.store(true, std::memory_order_relaxed);
  }
}

void AsymmetricFence::Heavy() noexcept {
  // The fence first: it orders this thread's own store and load, and it is
  // all there is while unregistered. Once registered the call cannot fail
  // (it succeeded once, and the registration lasts for the process's life).
  FullFence();
  if (registered_.load(std::memory_order_relaxed)) Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
}

}  // namespace vog
