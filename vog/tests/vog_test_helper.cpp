// A small program the tests run in a child process to see what the logger
// does around process exit and what it sends to the system log.
//   vog_test_helper idle            never logs; exits 3 if a thread was started
//   vog_test_helper last-words      logs one record and returns from main
//   vog_test_helper quiet-drain     quiet worker, then records queued at exit
//   vog_test_helper after-teardown  logs from an exit handler that runs after
//                                   the logger's teardown
//   vog_test_helper syslog-default  system-log scenarios: each runs in a
//   vog_test_helper syslog-facility private mount namespace with its own
//                                   /dev/log and prints what arrived there on
//                                   stderr, one datagram a line; exits 77 when
//                                   the namespace cannot be made
#include "logger/logger.h"
#include "logger/vog.h"

// After the logger's headers: <sys/mount.h> defines a BLOCK_SIZE macro that
// would clash with the queue's traits.
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kNoNamespace = 77;

int CountThreads() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

int Idle() { return CountThreads() == 1 ? 0 : 3; }

int LastWords() {
  vog::Vogger::Log(vog::ERROR, "exit", "main.cpp", 7, "last %s", "words");
  return 0;
}

int QuietDrain() {
  vog::Vogger::SetQuiet(true);
  vog::Vogger::Log(vog::ERROR, "exit", "main.cpp", 1, "taken by the quiet worker");
  vog::Vogger::Flush();
  vog::Logger::instance().HoldWorker(true);
  vog::Vogger::Log(vog::ERROR, "exit", "main.cpp", 2, "still queued at exit");
  vog::Vogger::DisableSyslog();
  return 0;
}

void LogFromExitHandler() {
  vog::Vogger::Log(vog::ERROR, "exit", "main.cpp", 3, "from a late exit handler");
  vog::Vogger::SetLevel(vog::DEBUG);
  vog::Vogger::Flush();
  vog::Vogger::DisableSyslog();
}

int AfterTeardown() {
  // Registered before the logger exists, so it runs after its teardown.
  std::atexit(LogFromExitHandler);
  vog::Vogger::Log(vog::ERROR, "exit", "main.cpp", 4, "from main");
  return 0;
}

// Gives this process its own /dev with a datagram socket at /dev/log.
int OpenPrivateDevLog() {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) {
    std::fprintf(stderr, "no private mount namespace: %s\n", std::strerror(errno));
    return -1;
  }
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::fprintf(stderr, "cannot bind /dev/log: %s\n", std::strerror(errno));
    return -1;
  }
  return fd;
}

void PrintDatagrams(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t size = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (size < 0) break;
    std::fprintf(stderr, "%.*s\n", static_cast<int>(size), buffer);
  }
}

int SyslogDefault(int fd) {
  vog::Vogger::Log(vog::ERROR, "net.conn", "conn", 33, "link %s", "down");
  vog::Vogger::Log(static_cast<vog::VogLevel>(7), "net.conn", "conn", 33, "beyond FATAL");
  vog::Vogger::Flush();
  vog::Vogger::DisableSyslog();
  vog::Vogger::Log(vog::ERROR, "net.conn", "conn", 34, "console only");
  vog::Vogger::Flush();
  PrintDatagrams(fd);
  return 0;
}

int SyslogFacility(int fd) {
  vog::Logger::instance().HoldWorker(true);
  vog::Vogger::Log(vog::ERROR, "net.conn", "conn", 35, "queued before the change");
  const bool enabled = vog::Vogger::EnableSyslog(vog::SYSLOG_LOCAL0);
  vog::Logger::instance().HoldWorker(false);
  vog::Vogger::Log(vog::WARN, "net.conn", "conn", 36, "logged after the change");
  vog::Vogger::Flush();
  PrintDatagrams(fd);
  return enabled ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "idle") return Idle();
  if (scenario == "last-words") return LastWords();
  if (scenario == "quiet-drain") return QuietDrain();
  if (scenario == "after-teardown") return AfterTeardown();
  if (scenario.rfind("syslog-", 0) == 0) {
    const int fd = OpenPrivateDevLog();
    if (fd < 0) return kNoNamespace;
    if (scenario == "syslog-default") return SyslogDefault(fd);
    if (scenario == "syslog-facility") return SyslogFacility(fd);
  }
  std::fprintf(stderr, "unknown scenario '%s'\n", scenario.c_str());
  return 2;
}
