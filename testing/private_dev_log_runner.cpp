// private_dev_log_runner FILE -- PROGRAM [ARG...]: runs PROGRAM in a private
// mount namespace with a datagram socket at /dev/log, and appends each
// datagram that arrives to FILE as one line (see private_dev_log.h).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "testing/private_dev_log.h"

namespace {

volatile sig_atomic_t child_pid = 0;

void Forward(int signal) {
  if (child_pid > 0) kill(child_pid, signal);
}

void Fail(const char* what) {
  std::fprintf(stderr, "private /dev/log: %s: %s\n", what, std::strerror(errno));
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
  const int fd = ovra_testing::OpenPrivateDevLog();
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
