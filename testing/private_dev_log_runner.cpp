// private_dev_log_runner FILE -- PROGRAM [ARG...]: runs PROGRAM in a private
// mount namespace with a datagram socket at /dev/log, and appends each
// datagram that arrives to FILE as one line (see private_dev_log.h).
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "testing/private_dev_log.h"

namespace {

// The devices a program may open, bound in from the real /dev.
constexpr const char* kDevices[] = {"null", "zero", "random", "urandom"};

volatile sig_atomic_t child_pid = 0;

void Forward(int signal) {
  if (child_pid > 0) kill(child_pid, signal);
}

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

int BindDevLog() {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    Fail("bind /dev/log");
    return -1;
  }
  return fd;
}

// Appends what waits on `fd` to `out`, one datagram a line.
void CopyDatagrams(int fd, std::FILE* out) {
  char buffer[8192];
  for (;;) {
    const ssize_t size = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (size < 0) break;
    std::fprintf(out, "%.*s\n", static_cast<int>(size), buffer);
  }
  std::fflush(out);
}

// Copies datagrams until the child ends; its exit status as a shell gives it.
int CopyUntilExit(pid_t pid, int fd, std::FILE* out) {
  int status = 0;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    poll(&ready, 1, 50);
    CopyDatagrams(fd, out);
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return 1;
  }
  // The child's last datagrams were sent before it ended.
  CopyDatagrams(fd, out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: %s FILE -- PROGRAM [ARG...]\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "we");
  if (out == nullptr) {
    Fail(argv[1]);
    return 2;
  }
  if (!MakePrivateDev()) return ovra_testing::kNoPrivateDevLog;
  const int fd = BindDevLog();
  if (fd < 0) return ovra_testing::kNoPrivateDevLog;

  struct sigaction forward {};
  forward.sa_handler = &Forward;
  sigaction(SIGTERM, &forward, nullptr);
  sigaction(SIGINT, &forward, nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    Fail("fork");
    return 1;
  }
  if (pid == 0) {
    execv(argv[3], argv + 3);
    Fail(argv[3]);
    _exit(127);
  }
  child_pid = pid;
  return CopyUntilExit(pid, fd, out);
}
