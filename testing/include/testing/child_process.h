// A child process for the whole-program tests: started with extra environment
// variables, its standard output (and error) read through a pipe, written to
// a file or to a descriptor of the test, signalled, stopped and reaped when
// the object goes.
#ifndef TESTING_CHILD_PROCESS_H_
#define TESTING_CHILD_PROCESS_H_

#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ovra_testing {

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Standard output and error together, standard output alone (error
  // discarded), or neither.
  enum class Output { kCapture, kCaptureStdout, kDiscard };

  // Starts `argv[0]` with `argv` and the current environment plus
  // `environment` ("NAME=value" entries, which take precedence). Throws
  // std::runtime_error when the process cannot be started. A discarded
  // output goes to /dev/null, so a talkative child never blocks on a full
  // pipe.
  ChildProcess(const std::vector<std::string>& argv,
               const std::vector<std::string>& environment,
               Output output = Output::kCapture);
  // The same with standard output and error into the file `output_file`
  // (created or emptied), for children that outlive many reads or whose
  // output must stay after they end; the caller reads the file.
  ChildProcess(const std::vector<std::string>& argv,
               const std::vector<std::string>& environment, const std::string& output_file);
  // The same with standard output and error into `output_fd`, which stays
  // the caller's (for a pipe the test fills or never reads).
  ChildProcess(const std::vector<std::string>& argv,
               const std::vector<std::string>& environment, int output_fd);
  // Kills the child if it still runs, and reaps it.
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Sends `signal` unless the child was reaped.
  void Signal(int signal) const;

  // Reads output until it contains `text` or `deadline` passes; returns the
  // time the text was first seen.
  [[nodiscard]] std::optional<Clock::time_point> ReadUntil(const std::string& text, Clock::time_point deadline);
  // Reads output until the child exits or `deadline` passes; returns the
  // exit status, or nothing when the child did not exit normally in time.
  [[nodiscard]] std::optional<int> Wait(Clock::time_point deadline);
  // Just before the child was started.
  Clock::time_point start_time() const { return start_time_; }
  // When the child was seen to exit (valid after Wait returned a status).
  Clock::time_point exit_time() const { return exit_time_; }
  // The resources the child used (valid after Wait returned a status).
  const rusage& usage() const { return usage_; }
  // The child's peak resident set in KiB (valid after Wait returned).
  long max_rss_kib() const { return usage_.ru_maxrss; }

  // Everything read so far from the pipe.
  const std::string& output() const { return output_; }

 private:
  // Starts the child with `actions` applied to its descriptors; returns
  // posix_spawn's result.
  int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const posix_spawn_file_actions_t& actions);

  enum class ReadResult { kData, kNothing, kEnd };
  // Reads what arrives within `timeout`.
  ReadResult ReadSome(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int output_fd_ = -1;  // -1 when the output goes to a file
  bool reaped_ = false;
  Clock::time_point start_time_;
  Clock::time_point exit_time_;
  rusage usage_{};
  std::string output_;
};

}  // namespace ovra_testing

#endif  // TESTING_CHILD_PROCESS_H_
