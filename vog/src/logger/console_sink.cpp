#include "logger/console_sink.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vog {
namespace {

// While a reader stalls, a writer looks this often whether the process has
// started to exit.
constexpr int kPollSliceMs = 100;
constexpr int64_t kPollSliceNs = int64_t{kPollSliceMs} * 1'000'000;

// Whether descriptor 1 was open when the program started. When it was not,
// the next descriptor the process opens (the system log's socket, say) takes
// number 1, and console lines must not go there.
bool StandardOutputOpenAtStart() {
  static const bool open = fcntl(STDOUT_FILENO, F_GETFD) != -1;
  return open;
}
// Asked while the program's static objects are built, before main can open
// anything in descriptor 1's place. A program that then holds the number on
// /dev/null (the project's programs do, first thing in main) leaves this
// answer as it is: console lines stay off descriptor 1 all the same.
[[maybe_unused]] const bool kStandardOutputProbe = StandardOutputOpenAtStart();

// The descriptor as set; kStandardOutput until SetConsoleFd is called.
// Sequentially consistent: a change made before the engine exists must reach
// the engine's first writer, which Logger::set_console_fd argues with one
// total order of this and the engine's pointer.
constexpr int kStandardOutput = INT_MIN;
std::atomic<int> g_console_fd{kStandardOutput};

int ConsoleFd() {
  const int fd = g_console_fd.load();
  if (fd != kStandardOutput) return fd;
  return StandardOutputOpenAtStart() ? STDOUT_FILENO : -1;
}

int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void ConsoleSink::SetFd(int fd) noexcept { g_console_fd.store(fd < 0 ? -1 : fd); }

namespace {

// How much of `wanted` bytes a write to the pipe `fd` takes without waiting
// for the reader, or 0 when that is not known. A pipe holds its capacity in
// pages; the unread bytes fill at most one page more than they need (the
// reader's page, partly read), as writes to a pipe fill each page before the
// next.
size_t PipeRoom(int fd, size_t wanted) {
  static const long page = sysconf(_SC_PAGESIZE);
  int unread = 0;
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  if (page <= 0 || capacity <= 0 || ioctl(fd, FIONREAD, &unread) != 0 || unread < 0) return 0;
  const long free_pages = capacity / page - (unread + page - 1) / page - 1;
  return free_pages > 0 ? std::min(wanted, static_cast<size_t>(free_pages * page)) : 0;
}

}  // namespace

// How much one write may take without blocking on a reader: all of it for a
// regular file, which has no reader; what a pipe has room for; otherwise
// PIPE_BUF, once poll() calls the descriptor writable (a pipe then has a free
// page). The type is looked up on every call, as the descriptor may be
// replaced (dup2) at any time.
size_t ConsoleSink::Write(const char* data, size_t size) {
  const int fd = ConsoleFd();
  if (fd < 0) return size;
  struct stat status {};
  const bool regular_file = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  const bool pipe = !regular_file && S_ISFIFO(status.st_mode);
  size_t written = 0;
  int64_t last_progress_ns = MonotonicNs();
  // Poll slices that ran out without progress since the exit began.
  int64_t stalled_slices = 0;
  while (written < size && !gave_up_) {
    size_t chunk = regular_file ? size - written : 0;
    if (chunk == 0 && pipe) chunk = PipeRoom(fd, size - written);
    if (chunk == 0) {
      pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
      const int polled = poll(&ready, 1, kPollSliceMs);
      if (polled == 0 || (polled < 0 && errno == EINTR)) {
        gave_up_ = StalledTooLong(last_progress_ns, polled == 0, stalled_slices);
        continue;
      }
      if (polled < 0 || (ready.revents & POLLNVAL) != 0) break;
      chunk = std::min<size_t>(size - written, PIPE_BUF);
    }
    const ssize_t result = write(fd, data + written, chunk);
    if (result > 0) {
      written += static_cast<size_t>(result);
      last_progress_ns = MonotonicNs();
      stalled_slices = 0;
    } else if (result < 0 && errno != EINTR && errno != EAGAIN) {
      break;  // a closed pipe, a full disk: the logger has nowhere to report it
    }
  }
  CountUnwritten(data + written, size - written);
  return written;
}

void ConsoleSink::StartExit(std::chrono::milliseconds stall) noexcept {
  stall_ns_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(stall).count(), std::memory_order_relaxed);
  // Release, paired with the acquire below: a writer that sees the start
  // sees the stall time too.
  exit_start_ns_.store(MonotonicNs(), std::memory_order_release);
}

bool ConsoleSink::StalledTooLong(int64_t last_progress_ns, bool slice_ran_out,
                                 int64_t& stalled_slices) const noexcept {
  const int64_t exit_start_ns = exit_start_ns_.load(std::memory_order_acquire);
  if (exit_start_ns == 0) return false;
  const int64_t stall_ns = stall_ns_.load(std::memory_order_relaxed);
  // The kernel times each slice whatever the clock says, so the slices count
  // the stall where the clock stands still or steps back. The first may have
  // begun before the exit did and does not count.
  if (slice_ran_out && ++stalled_slices > 1 && (stalled_slices - 1) * kPollSliceNs >= stall_ns) return true;
  return MonotonicNs() - std::max(last_progress_ns, exit_start_ns) >= stall_ns;
}

void ConsoleSink::CountUnwritten(const char* data, size_t size) noexcept {
  // A line cut short counts as not written: its newline is in the rest.
  unwritten_lines_ += static_cast<uint64_t>(std::count(data, data + size, '\n'));
}

}  // namespace vog
