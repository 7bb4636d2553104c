// A small program the tests run in a child process to see what the logger
// does around process exit and what it sends to the system log.
//   vog_test_helper idle            logs nothing (one call below the
//                                   threshold); exits 3 if a thread was
//                                   started
//   vog_test_helper last-words      logs one record and returns from main
//   vog_test_helper quiet-drain     quiet worker, then records queued at exit
//   vog_test_helper after-teardown  logs from an exit handler that runs after
//                                   the logger's teardown
//   vog_test_helper exit-while-logging  returns from main while four threads
//                                   log "<thread> <n>" as fast as they can
//   vog_test_helper two-threads [STEP]  two threads log "<thread> <n>",
//                                   5000 records each; with STEP, half-way
//                                   through, STEP goes into the file that
//                                   FAKETIME_TIMESTAMP_FILE names
//   vog_test_helper fatal-then-abort  logs three records and a FATAL one, then
//   vog_test_helper fatal-then-exit   ends with abort() or _exit(3)
//   vog_test_helper fork            forks children while a thread keeps the
//                                   worker busy; each child logs, flushes and
//                                   exits; exits 5 when a child hangs
//   vog_test_helper idle-worker     prints how often the idle worker woke
//                                   within one second: "wake-ups N"
//   vog_test_helper stalled-reader [limit]  logs 5000 records into a pipe
//                                   that nobody reads, then copies the pipe to
//                                   standard output; [limit] goes to
//                                   SetQueueLimit
//   vog_test_helper color [on|off]  logs an INFO record and one of level 7,
//                                   after SetConsoleColor(on/off) if given
//   vog_test_helper forks-while-logging [fork]  two threads log
//                                   "<thread> <n>", with children forked
//                                   early and late that each log
//                                   "child <c> <n>"; exits 5 when a child
//                                   hangs or fails
//   vog_test_helper stalled-fork FILE  standard output a pipe nobody reads;
//                                   the worker blocked on it, the process
//                                   forks and prints "fork-us N" on stderr;
//                                   the child logs to FILE; exits 5 when the
//                                   child hangs or fails
//   vog_test_helper exit-behind-reader stalled|slow  a child whose standard
//                                   output is a pipe that this process never
//                                   reads, or reads slowly, logs 2000
//                                   records and returns from main; prints on
//                                   stderr "exit-ms N", "lines N" (what the
//                                   pipe received) and the system log's
//                                   datagrams from vog; private /dev/log as
//                                   for syslog-*
//   vog_test_helper syslog-fork     forks children while a thread switches
//                                   the system log on and off; each child
//                                   logs, flushes and exits; exits 5 when a
//                                   child hangs; private /dev/log
//   vog_test_helper syslog-default  system-log scenarios: each runs in a
//   vog_test_helper syslog-facility private mount namespace with its own
//   vog_test_helper syslog-fatal    /dev/log and prints what arrived there on
//   vog_test_helper syslog-console  stderr, one datagram a line; exits 77 when
//                                   the namespace cannot be made. fatal: one
//                                   FATAL record, read without a Flush.
//                                   console: two records, run with standard
//                                   output closed
//   vog_test_helper syslog-off-at-exit  a child turns the system log off and
//                                   exits with five records still queued
// Every scenario ends within a minute, or the alarm ends it.
#include "logger/logger.h"
#include "logger/vog.h"
#include "testing/eventually.h"
#include "testing/private_dev_log.h"
#include "testing/process_info.h"
#include "testing/thread_state.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

int Idle() {
  // Below the threshold a call site makes only its test: no engine, no thread.
  VOG_TRACE("idle", "below the threshold %d", 0);
  return ovra_testing::Threads() == 1 ? 0 : 3;
}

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

int ExitWhileLogging() {
  constexpr int kThreads = 4;
  static std::array<std::atomic<int>, kThreads> logged{};
  for (int t = 0; t < kThreads; ++t) {
    std::thread([t] {
      for (int i = 0;; ++i) {
        vog::Vogger::Log(vog::INFO, "order", "main.cpp", 5, "%d %d", t, i);
        logged[t].store(i + 1);
      }
    }).detach();
  }
  for (const std::atomic<int>& count : logged) {
    while (count.load() < 2000) std::this_thread::yield();
  }
  return 0;
}

// Two threads log "<thread> <n>", n from 0 to 4999, and main returns once
// they are done. With `step`, main writes `step` into the file that
// FAKETIME_TIMESTAMP_FILE names once both threads are half-way, which steps
// a fake clock (libfaketime) while the worker is busy, before they go on.
int TwoThreads(const char* step) {
  constexpr int kRecords = 5000;
  std::atomic<int> halfway{0};
  std::atomic<bool> go_on{step == nullptr};
  const auto log = [&](int thread) {
    for (int n = 0; n < kRecords; ++n) {
      if (n == kRecords / 2) {
        halfway.fetch_add(1);
        while (!go_on.load()) std::this_thread::yield();
      }
      vog::Vogger::Log(vog::INFO, "order", "main.cpp", 15, "%d %d", thread, n);
    }
  };
  std::thread first(log, 0);
  std::thread second(log, 1);
  int result = 0;
  if (step != nullptr) {
    while (halfway.load() < 2) std::this_thread::yield();
    const char* file = std::getenv("FAKETIME_TIMESTAMP_FILE");
    if (file == nullptr || !(std::ofstream(file) << step << '\n')) result = 4;
    go_on.store(true);
  }
  first.join();
  second.join();
  return result;
}

// Three records and a FATAL one, and then the process dies at once.
void LogLastWords() {
  vog::Vogger::DisableSyslog();
  for (int i = 1; i <= 3; ++i) vog::Vogger::Log(vog::ERROR, "dying", "main.cpp", i, "record %d", i);
  vog::Vogger::Log(vog::FATAL, "dying", "main.cpp", 4, "last words");
}

// Waits up to ten seconds for `pid`; kills it when it has not ended by then.
bool Reaped(pid_t pid) {
  int status = 0;
  if (!ovra_testing::Eventually(
          std::chrono::seconds(10), [&] { return waitpid(pid, &status, WNOHANG) != 0; },
          std::chrono::milliseconds(2))) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int ForkWhileLogging() {
  constexpr int kChildren = 10;
  vog::Vogger::SetLevel(vog::INFO);
  vog::Vogger::Log(vog::INFO, "fork", "parent.cpp", 1, "before the forks");
  std::atomic<bool> done{false};
  // Keeps the worker taking records (below the threshold, so not written)
  // while the forks happen.
  std::thread busy([&done] {
    for (int i = 0; !done.load(); ++i) vog::Vogger::Log(vog::DEBUG, "busy", "parent.cpp", 2, "%d", i);
  });
  int result = 0;
  for (int child = 0; child < kChildren && result == 0; ++child) {
    // Paced, so that the forks fall at different points of the worker's
    // round rather than all at one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const pid_t pid = fork();
    if (pid == 0) {
      vog::Vogger::Log(vog::INFO, "fork", "child.cpp", child, "child %d flushes", child);
      vog::Vogger::Flush();
      vog::Vogger::Log(vog::INFO, "fork", "child.cpp", child, "child %d exits", child);
      std::exit(0);
    }
    if (pid < 0 || !Reaped(pid)) result = 5;
  }
  done.store(true);
  busy.join();
  vog::Vogger::Log(vog::INFO, "fork", "parent.cpp", 3, "after the forks");
  return result;
}

// The voluntary context switches of the logger's worker, which names itself
// "vog"; -1 before it has.
long WorkerSwitches() {
  const std::optional<ovra_testing::ThreadState> worker = ovra_testing::ThreadNamed("vog");
  return worker ? worker->voluntary_switches : -1;
}

int IdleWorker() {
  vog::Vogger::Log(vog::INFO, "idle", "main.cpp", 6, "one record");
  vog::Vogger::Flush();
  // The worker names itself when it starts running, which may be after the
  // Flush (the caller writes what the worker has not taken yet). A futex wait
  // alone may be the writers' mutex, for the moment the caller holds it;
  // asleep for good is a futex wait that lasts well past the worker's doze.
  if (!ovra_testing::Eventually(std::chrono::seconds(5), [&] {
        if (!ovra_testing::ThreadWaitsIn("vog", "futex")) return false;
        const long first = WorkerSwitches();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return first >= 0 && WorkerSwitches() == first && ovra_testing::ThreadWaitsIn("vog", "futex");
      })) {
    return 4;
  }
  const long before = WorkerSwitches();
  // The span the wake-ups are counted over: an idle worker has none in it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long after = WorkerSwitches();
  if (before < 0 || after < 0) return 4;
  std::printf("wake-ups %ld\n", after - before);
  return 0;
}

int StalledReader(const char* limit) {
  constexpr int kRecords = 5000;
  if (limit != nullptr) vog::Vogger::SetQueueLimit(std::strtoul(limit, nullptr, 10));
  vog::Vogger::DisableSyslog();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 4;
  vog::Vogger::SetConsoleFd(pipe_fds[1]);
  for (int i = 0; i < kRecords; ++i) vog::Vogger::Log(vog::INFO, "stalled", "main.cpp", 7, "%d", i);
  std::thread reader([read_fd = pipe_fds[0]] {
    char buffer[4096];
    for (ssize_t size; (size = read(read_fd, buffer, sizeof(buffer))) > 0;) {
      if (write(STDOUT_FILENO, buffer, static_cast<size_t>(size)) != size) return;
    }
  });
  vog::Vogger::Flush();
  vog::Vogger::SetConsoleFd(-1);
  close(pipe_fds[1]);
  reader.join();
  return 0;
}

int Color(const char* setting) {
  vog::Vogger::DisableSyslog();
  if (setting != nullptr) vog::Vogger::SetConsoleColor(std::strcmp(setting, "on") == 0);
  vog::Vogger::Log(vog::INFO, "net.conn", "conn", 33, "link %s", "down");
  vog::Vogger::Log(static_cast<vog::VogLevel>(7), "net.conn", "conn", 34, "no name");
  return 0;
}

// Logs "<thread> <n>" from two threads, forking children early and late
// while they log when `fork_children`.
int ForksWhileLogging(bool fork_children) {
  constexpr int kThreads = 2;
  constexpr int kRecords = 2000;
  vog::Vogger::DisableSyslog();
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &logged] {
      for (int i = 0; i < kRecords; ++i) {
        vog::Vogger::Log(vog::INFO, "forks", "main.cpp", 8, "%d %d", t, i);
        logged.fetch_add(1);
      }
    });
  }
  int result = 0;
  for (const int at : {200, 3000}) {
    if (!fork_children) break;
    while (logged.load() < at) std::this_thread::yield();
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < 100; ++i) vog::Vogger::Log(vog::INFO, "forks", "child.cpp", 9, "child %d %d", at, i);
      vog::Vogger::Flush();
      std::exit(0);
    }
    if (pid < 0 || !Reaped(pid)) result = 5;
  }
  for (std::thread& thread : threads) thread.join();
  vog::Vogger::Log(vog::INFO, "forks", "main.cpp", 10, "last");
  return result;
}

// Makes `fd` this process's standard output.
bool MoveToStandardOutput(int fd) {
  if (dup2(fd, STDOUT_FILENO) < 0) return false;
  close(fd);
  return true;
}

int StalledFork(const char* child_file) {
  vog::Vogger::DisableSyslog();
  int pipe_fds[2];
  if (child_file == nullptr || pipe(pipe_fds) != 0 || !MoveToStandardOutput(pipe_fds[1])) return 4;
  // Far more than the pipe holds: the worker ends up waiting for the pipe
  // to take more.
  for (int i = 0; i < 3000; ++i) vog::Vogger::Log(vog::INFO, "parent", "main.cpp", 11, "record %d", i);
  if (!ovra_testing::Eventually(std::chrono::seconds(5),
                                [] { return ovra_testing::ThreadWaitsIn("vog", "poll"); })) {
    return 4;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(child_file, O_WRONLY | O_TRUNC | O_CLOEXEC);
    vog::Vogger::SetConsoleFd(fd);
    for (int i = 0; i < 3; ++i) vog::Vogger::Log(vog::INFO, "child", "child.cpp", 12, "record %d", i);
    vog::Vogger::Flush();
    std::exit(0);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "fork-us %lld\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
  // The parent goes on logging into its full queue.
  for (int i = 0; i < 100; ++i) vog::Vogger::Log(vog::INFO, "parent", "main.cpp", 13, "after %d", i);
  return pid > 0 && Reaped(pid) ? 0 : 5;
}

// Prints what waits on the socket, one datagram a line; only datagrams that
// contain `only` when given.
void PrintDatagrams(int fd, const char* only = nullptr) {
  char buffer[4096];
  for (;;) {
    const ssize_t size = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (size < 0) break;
    const std::string_view datagram(buffer, static_cast<size_t>(size));
    if (only != nullptr && datagram.find(only) == std::string_view::npos) continue;
    std::fprintf(stderr, "%.*s\n", static_cast<int>(size), buffer);
  }
}

// The child: standard output is the pipe's write end; logs and returns.
[[noreturn]] void LogAndExit(int read_fd, int write_fd) {
  close(read_fd);
  if (!MoveToStandardOutput(write_fd)) _exit(4);
  for (int i = 0; i < 2000; ++i) vog::Vogger::Log(vog::INFO, "exit", "main.cpp", 14, "record %d", i);
  std::exit(0);
}

int ExitBehindReader(int log_fd, const std::string& mode) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 4;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) LogAndExit(pipe_fds[0], pipe_fds[1]);
  close(pipe_fds[1]);
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  // The slow reader takes 8 KiB every 50 ms: the writer waits, but never
  // long without progress. The system log is read as it comes.
  const bool read_slowly = mode == "slow";
  long lines = 0;
  char buffer[8192];
  int status = 0;
  auto next_read = start;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (read_slowly && std::chrono::steady_clock::now() >= next_read) {
      const ssize_t size = read(pipe_fds[0], buffer, sizeof(buffer));
      if (size > 0) lines += std::count(buffer, buffer + size, '\n');
      next_read += std::chrono::milliseconds(50);
    }
    pollfd datagrams{.fd = log_fd, .events = POLLIN, .revents = 0};
    poll(&datagrams, 1, 5);
    PrintDatagrams(log_fd, "vog: ");
  }
  const auto took = std::chrono::steady_clock::now() - start;
  for (ssize_t size; read_slowly && (size = read(pipe_fds[0], buffer, sizeof(buffer))) > 0;) {
    lines += std::count(buffer, buffer + size, '\n');
  }
  PrintDatagrams(log_fd, "vog: ");
  std::fprintf(stderr, "exit-ms %lld\nlines %ld\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()), lines);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 5;
}

// A fork while another thread is inside the system log's calls must leave
// the child able to write to the system log.
int SyslogFork(int log_fd) {
  constexpr int kChildren = 30;
  // The engine exists before the first fork: a child forked while another
  // thread creates it would wait for ever for that creation.
  vog::Vogger::GetLevel();
  std::atomic<bool> switching{true};
  std::thread switcher([&switching] {
    while (switching.load()) {
      vog::Vogger::EnableSyslog(vog::SYSLOG_LOCAL7);
      vog::Vogger::DisableSyslog();
    }
  });
  // Reads the system log as it comes, so that no sender waits for room.
  std::atomic<bool> reading{true};
  std::thread reader([&reading, log_fd] {
    while (reading.load()) {
      pollfd datagrams{.fd = log_fd, .events = POLLIN, .revents = 0};
      poll(&datagrams, 1, 5);
      PrintDatagrams(log_fd, "fork: ");
    }
  });
  int result = 0;
  for (int child = 0; child < kChildren && result == 0; ++child) {
    const pid_t pid = fork();
    if (pid == 0) {
      vog::Vogger::EnableSyslog(vog::SYSLOG_LOCAL7);
      vog::Vogger::Log(vog::ERROR, "fork", "child.cpp", child, "child %d", child);
      vog::Vogger::Flush();
      std::exit(0);
    }
    if (pid < 0 || !Reaped(pid)) result = 5;
  }
  switching.store(false);
  switcher.join();
  // The worker applies the many switch records, so that the teardown does
  // not write them all to a system log that nobody reads any more.
  if (!ovra_testing::Eventually(std::chrono::seconds(10),
                                [] { return vog::Logger::instance().IsLogBufferEmpty(); })) {
    result = 4;
  }
  reading.store(false);
  reader.join();
  PrintDatagrams(log_fd, "fork: ");
  return result;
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

// A child turns the system log off and exits with its records still queued
// (the worker held): the teardown's drain writes them to the console only.
int SyslogOffAtExit(int fd) {
  const pid_t pid = fork();
  if (pid == 0) {
    vog::Vogger::DisableSyslog();
    vog::Logger::instance().HoldWorker(true);
    for (int i = 0; i < 5; ++i) vog::Vogger::Log(vog::ERROR, "net.conn", "conn", 37, "queued %d", i);
    std::exit(0);
  }
  if (pid < 0 || !Reaped(pid)) return 5;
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

int SyslogFatal(int fd) {
  vog::Vogger::Log(vog::FATAL, "net.conn", "conn", 37, "going down");
  PrintDatagrams(fd);
  _exit(0);
}

int SyslogConsole(int fd) {
  vog::Vogger::Log(vog::ERROR, "net.conn", "conn", 38, "first");
  vog::Vogger::Log(vog::ERROR, "net.conn", "conn", 39, "second");
  vog::Vogger::Flush();
  PrintDatagrams(fd);
  return 0;
}

// What a scenario gets: the argument after its name (null without one) and,
// for those that need it, the socket of a private /dev/log.
struct Context {
  const char* arg = nullptr;
  int log_fd = -1;
};

struct Scenario {
  std::string_view name;
  int (*run)(const Context&);
  // Runs in a private mount namespace with a /dev/log of its own.
  bool private_dev_log = false;
};

constexpr Scenario kScenarios[] = {
    {"idle", [](const Context&) { return Idle(); }},
    {"last-words", [](const Context&) { return LastWords(); }},
    {"quiet-drain", [](const Context&) { return QuietDrain(); }},
    {"after-teardown", [](const Context&) { return AfterTeardown(); }},
    {"exit-while-logging", [](const Context&) { return ExitWhileLogging(); }},
    {"two-threads", [](const Context& c) { return TwoThreads(c.arg); }},
    {"fatal-then-abort",
     [](const Context&) -> int {
       LogLastWords();
       std::abort();
     }},
    {"fatal-then-exit",
     [](const Context&) -> int {
       LogLastWords();
       _exit(3);
     }},
    {"fork", [](const Context&) { return ForkWhileLogging(); }},
    {"idle-worker", [](const Context&) { return IdleWorker(); }},
    {"stalled-reader", [](const Context& c) { return StalledReader(c.arg); }},
    {"color", [](const Context& c) { return Color(c.arg); }},
    {"forks-while-logging",
     [](const Context& c) { return ForksWhileLogging(c.arg != nullptr && std::strcmp(c.arg, "fork") == 0); }},
    {"stalled-fork", [](const Context& c) { return StalledFork(c.arg); }},
    {"exit-behind-reader", [](const Context& c) { return c.arg != nullptr ? ExitBehindReader(c.log_fd, c.arg) : 2; },
     true},
    {"syslog-default", [](const Context& c) { return SyslogDefault(c.log_fd); }, true},
    {"syslog-facility", [](const Context& c) { return SyslogFacility(c.log_fd); }, true},
    {"syslog-fatal", [](const Context& c) { return SyslogFatal(c.log_fd); }, true},
    {"syslog-console", [](const Context& c) { return SyslogConsole(c.log_fd); }, true},
    {"syslog-fork", [](const Context& c) { return SyslogFork(c.log_fd); }, true},
    {"syslog-off-at-exit", [](const Context& c) { return SyslogOffAtExit(c.log_fd); }, true},
};

}  // namespace

int main(int argc, char** argv) {
  alarm(60);
  const std::string_view name = argc > 1 ? argv[1] : "";
  const auto scenario = std::find_if(std::begin(kScenarios), std::end(kScenarios),
                                     [&](const Scenario& candidate) { return candidate.name == name; });
  if (scenario == std::end(kScenarios)) {
    std::fprintf(stderr, "unknown scenario '%.*s'\n", static_cast<int>(name.size()), name.data());
    return 2;
  }
  Context context{.arg = argc > 2 ? argv[2] : nullptr};
  if (scenario->private_dev_log) {
    context.log_fd = ovra_testing::OpenPrivateDevLog();
    if (context.log_fd < 0) return ovra_testing::kNoPrivateDevLog;
  }
  return scenario->run(context);
}
