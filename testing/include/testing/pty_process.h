// A program in a pseudo-terminal, as users run full-screen tools: everything
// it draws, the keys a test types, and the terminal's modes before it
// started and after it ended.
#ifndef TESTING_PTY_PROCESS_H_
#define TESTING_PTY_PROCESS_H_

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ovra_testing {

class PtyProcess {
 public:
  // Starts `argv[0]` with `argv` in a terminal `columns` by `lines`. Throws
  // std::runtime_error when it cannot.
  explicit PtyProcess(std::vector<std::string> argv, int columns = 100, int lines = 24);
  // Kills the program if it still runs, and reaps it.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Reads the screen until `text` shows at or after `from` (a size() seen
  // before) or `timeout` passes; whether it showed.
  [[nodiscard]] bool ReadUntil(const std::string& text, size_t from = 0,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Types `keys`; throws std::runtime_error when the terminal takes them not.
  void Type(const std::string& keys);
  void Signal(int signal) const;
  // Reads to the end (at most `timeout`) and reaps the program; its exit
  // status, or nothing when it did not exit normally in time.
  [[nodiscard]] std::optional<int> Finish(
      std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Whether the terminal's local modes are as they were before the start.
  bool ModesRestored() const;

  const std::string& screen() const { return screen_; }
  size_t size() const { return screen_.size(); }

 private:
  // Appends what arrives within `timeout`; false at the end of the output
  // or when nothing came.
  bool ReadSome(std::chrono::milliseconds timeout);

  int master_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string screen_;
};

}  // namespace ovra_testing

#endif  // TESTING_PTY_PROCESS_H_
