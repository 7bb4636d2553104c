// The private /dev of private_dev_log.h. Compiled into both the testing
// library and the runner, which the library starts and so cannot link.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "testing/private_dev_log.h"

namespace ovra_testing {
namespace {

// The devices a program may open, bound in from the real /dev.
constexpr const char* kDevices[] = {"null", "zero", "random", "urandom"};

bool Fail(const char* what) {
  std::fprintf(stderr, "private /dev/log: %s: %s\n", what, std::strerror(errno));
  return false;
}

// Mounts a tmpfs on /dev in a new mount namespace and binds the devices of
// the real /dev, reached through a descriptor opened before, into it.
bool MakePrivateDev() {
  if (unshare(CLONE_NEWNS) != 0) return Fail("unshare");
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail("mount /");
  const int real_dev = open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (real_dev < 0) return Fail("open /dev");
  if (mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) return Fail("mount tmpfs on /dev");
  for (const char* device : kDevices) {
    const std::string target = std::string("/dev/") + device;
    const std::string source = "/proc/self/fd/" + std::to_string(real_dev) + "/" + device;
    const int made = open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    if (made < 0) return Fail(target.c_str());
    close(made);
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return Fail(target.c_str());
    }
  }
  close(real_dev);
  return true;
}

}  // namespace

int OpenPrivateDevLog() {
  if (!MakePrivateDev()) return -1;
  const int opened = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Kept off the standard descriptors, which a caller may have closed.
  const int fd = opened < 0 ? -1 : fcntl(opened, F_DUPFD_CLOEXEC, 3);
  if (opened >= 0) close(opened);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    Fail("bind /dev/log");
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace ovra_testing
