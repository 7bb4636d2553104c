/*
 * Starts a child with posix_spawn, gathers its output and reaps it. The constructors differ in the
 * file actions that set up the child's descriptors 1 and 2 and share Spawn; the first also keeps
 * the read end of a pipe. ReadUntil and Wait both advance through ReadSome, which appends to one
 * buffer. Once Wait has set reaped_, Signal and the destructor leave the process number alone,
 * since the system may have given it to another process.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace ovra_testing {
namespace {

// The current environment with `overrides` replacing entries of the same name.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
  std::map<std::string, std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // The key is the text before the first '=', so "A=1=2" is stored under "A". Without a '=',
    // find returns npos and the whole text is the key.
    entries[text.substr(0, text.find('='))] = text;
  }
  // Running after the loop above is what gives the overrides precedence; of two overrides with one
  // name, the later stays.
  for (const std::string& text : overrides) entries[text.substr(0, text.find('='))] = text;
  std::vector<std::string> merged;
  for (auto& [name, text] : entries) merged.push_back(std::move(text));
  return merged;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// closing null marks the end of the array for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, Output output) {
  int fds[2];
  // Both ends close on exec, but the copies made by dup2 do not carry that flag, so the child
  // keeps the write end only as its standard output or error.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output == Output::kCapture) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  } else if (output == Output::kCaptureStdout) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Actions run in the order they were added, so descriptor 1 is already /dev/null when it is
    // copied here.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  const int spawned = Spawn(argv, environment, actions);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, read would never report the end of the output, even after
  // the child had closed its copies.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(spawned));
  }
  output_fd_ = fds[0];
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           const std::string& output_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Copying descriptor 1 instead of opening the file again gives both streams one file offset, so
  // they do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = Spawn(argv, environment, actions);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(spawned));
  }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, int output_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = Spawn(argv, environment, actions);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(spawned));
  }
}

int ChildProcess::Spawn(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment,
                        const posix_spawn_file_actions_t& actions) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = MergedEnvironment(environment);
  start_time_ = Clock::now();
  // posix_spawn does not search PATH, so argv[0] must be a path, and it returns the error number
  // instead of setting errno. The temporary pointer arrays live until the call has returned.
  return posix_spawn(&pid_, args.at(0).c_str(), &actions, nullptr, Pointers(args).data(),
                     Pointers(env).data());
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    // A killed child stays a zombie until it is waited for.
    waitpid(pid_, nullptr, 0);
  }
  if (output_fd_ >= 0) close(output_fd_);
}

void ChildProcess::Signal(int signal) const {
  if (!reaped_) kill(pid_, signal);
}

ChildProcess::ReadResult ChildProcess::ReadSome(std::chrono::milliseconds timeout) {
  // Output to a file: nothing to read, so this only waits (poll ignores a
  // negative descriptor).
  pollfd ready{.fd = output_fd_, .events = POLLIN, .revents = 0};
  if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return ReadResult::kNothing;
  char chunk[4096];
  const ssize_t n = read(output_fd_, chunk, sizeof(chunk));
  if (n < 0) return errno == EINTR ? ReadResult::kNothing : ReadResult::kEnd;
  if (n == 0) return ReadResult::kEnd;
  output_.append(chunk, static_cast<size_t>(n));
  return ReadResult::kData;
}

std::optional<ChildProcess::Clock::time_point> ChildProcess::ReadUntil(
    const std::string& text, Clock::time_point deadline) {
  while (output_.find(text) == std::string::npos) {
    // Each read waits at most 20 ms, so the deadline is looked at again even when the child stays
    // silent.
    if (Clock::now() >= deadline ||
        ReadSome(std::chrono::milliseconds(20)) == ReadResult::kEnd) {
      return std::nullopt;
    }
  }
  return Clock::now();
}

std::optional<int> ChildProcess::Wait(Clock::time_point deadline) {
  // After the child was reaped, a further call returns nothing at once.
  while (!reaped_ && Clock::now() < deadline) {
    int status = 0;
    const pid_t done = wait4(pid_, &status, WNOHANG, &usage_);
    if (done == pid_) {
      exit_time_ = Clock::now();
      reaped_ = true;
      // What the child wrote before it ended is still in the pipe.
      while (ReadSome(std::chrono::milliseconds(0)) == ReadResult::kData) {
      }
      // A child ended by a signal also gives nothing, though its exit time and usage are then set.
      return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }
    // Reading while waiting keeps the pipe from filling up, which would block the child before it
    // could exit. Without a pipe this is a 20 ms pause between checks.
    ReadSome(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace ovra_testing
