#include "base/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace ovra {
namespace {

constexpr int kStandardDescriptors = 3;

// Written once, before any other thread exists; only read afterwards.
std::array<bool, kStandardDescriptors> g_closed{};

bool IsClosed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

Result<void> HoldStandardDescriptors() {
  // In order: descriptors below `fd` are open, so open() returns `fd`.
  for (int fd = 0; fd < kStandardDescriptors; ++fd) {
    if (!IsClosed(fd)) continue;
    g_closed[fd] = true;
    const int flags = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    if (open("/dev/null", flags) != fd) {
      return Error{"cannot hold descriptor " + std::to_string(fd) + " on /dev/null: " +
                   std::strerror(errno)};
    }
  }
  return {};
}

bool StandardDescriptorWasClosed(int fd) {
  return fd >= 0 && fd < kStandardDescriptors && g_closed[fd];
}

std::string WriteFailure(int fd, int error) {
  if (error == EBADF && StandardDescriptorWasClosed(fd)) return "it was closed at start";
  return std::strerror(error);
}

}  // namespace ovra
