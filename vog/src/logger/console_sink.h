// Where console lines go, and how they are written so that an exiting
// process never waits for ever on a reader that stopped reading.
#ifndef VOG_LOGGER_CONSOLE_SINK_H_
#define VOG_LOGGER_CONSOLE_SINK_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vog {

// One process's console writes. Not thread-safe except for StartExit: its
// owner serialises the writes (the engine's writers' mutex).
class ConsoleSink {
 public:
  ConsoleSink() = default;
  ConsoleSink(const ConsoleSink&) = delete;
  ConsoleSink& operator=(const ConsoleSink&) = delete;

  // The descriptor chosen by SetConsoleFd, for every process's sink: standard
  // output until set, unless the process started with descriptor 1 closed;
  // negative for none. The caller makes sure that no write uses the previous
  // descriptor once the change returns.
  static void SetFd(int fd) noexcept;

  // Writes `size` bytes of `data`, a run of whole lines, and returns how many
  // were written. Before the process exits it waits for a stalled reader as
  // long as it takes; after StartExit it gives up once no byte could be
  // written for the stall time, and from then on writes nothing. With no
  // console everything counts as written. Lines not (wholly) written are
  // counted in unwritten_lines().
  size_t Write(const char* data, size_t size);

  // The process is exiting: from now on a write gives up after `stall`
  // without progress, counted from the later of now and its last progress.
  // May be called while another thread writes.
  void StartExit(std::chrono::milliseconds stall) noexcept;

  uint64_t unwritten_lines() const { return unwritten_lines_; }

 private:
  // Whether a write that last made progress at `last_progress_ns` gives up,
  // after a poll slice that ran out or was interrupted. `stalled_slices`
  // counts the slices that ran out once the exit began: the stall ends when
  // either the clock or the count says that it has lasted long enough.
  bool StalledTooLong(int64_t last_progress_ns, bool slice_ran_out, int64_t& stalled_slices) const noexcept;
  void CountUnwritten(const char* data, size_t size) noexcept;

  // Monotonic nanoseconds when StartExit was called; 0 before. A writer sees
  // it within one poll slice.
  std::atomic<int64_t> exit_start_ns_{0};
  // Written before exit_start_ns_ (see StartExit).
  std::atomic<int64_t> stall_ns_{0};
  bool gave_up_ = false;
  uint64_t unwritten_lines_ = 0;
};

}  // namespace vog

#endif  // VOG_LOGGER_CONSOLE_SINK_H_
