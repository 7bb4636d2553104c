// A child process for the whole-program tests: started with extra environment
// variables, its standard output (and error) read through a pipe, stopped and
// reaped when the object goes.
#ifndef CLIENT_TESTS_CHILD_PROCESS_H_
#define CLIENT_TESTS_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace monitor_client::testing {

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
  // Kills the child if it still runs, and reaps it.
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads output until it contains `text` or `deadline` passes; returns the
  // time the text was first seen.
  std::optional<Clock::time_point> ReadUntil(const std::string& text, Clock::time_point deadline);
  // Reads output until the child exits or `deadline` passes; returns the
  // exit status, or nothing when the child did not exit normally in time.
  std::optional<int> Wait(Clock::time_point deadline);
  // Just before the child was started.
  Clock::time_point start_time() const { return start_time_; }
  // When the child was seen to exit (valid after Wait returned a status).
  Clock::time_point exit_time() const { return exit_time_; }
  // The child's peak resident set in KiB (valid after Wait returned).
  long max_rss_kib() const { return max_rss_kib_; }

  // Everything read so far.
  const std::string& output() const { return output_; }

 private:
  enum class ReadResult { kData, kNothing, kEnd };
  // Reads what arrives within `timeout`.
  ReadResult ReadSome(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int output_fd_ = -1;
  bool reaped_ = false;
  Clock::time_point start_time_;
  Clock::time_point exit_time_;
  long max_rss_kib_ = 0;
  std::string output_;
};

}  // namespace monitor_client::testing

#endif  // CLIENT_TESTS_CHILD_PROCESS_H_
