/*
 * Reads a whole file into memory within a bound. The file is opened first and checked through its
 * descriptor, then read until its end or one byte past the bound; each failure returns an Error
 * naming the path, and the descriptor is closed on every way out.
 */
#include "base/small_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace ovra {
Result<std::string> ReadSmallFile(const std::string& path, size_t max_bytes) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return Error{fmt::format("cannot read {}: {}", path, std::strerror(errno))};
  struct stat status {};
  // Asks about the open descriptor, not the path, so the file checked is the one read even if the
  // path is replaced meanwhile.
  if (fstat(file.get(), &status) != 0) {
    return Error{fmt::format("cannot read {}: {}", path, std::strerror(errno))};
  }
  if (!S_ISREG(status.st_mode)) return Error{fmt::format("{} is not a regular file", path)};
  if (static_cast<size_t>(status.st_size) > max_bytes) {
    return Error{fmt::format("{} is larger than {} bytes", path, max_bytes)};
  }
  // One byte more than allowed tells a file that grew since fstat.
  std::string text(max_bytes + 1, '\0');
  size_t used = 0;
  while (used < text.size()) {
    const ssize_t got = read(file.get(), text.data() + used, text.size() - used);
    // A signal that interrupts the read before any data came is no failure; the same read is tried
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error{fmt::format("cannot read {}: {}", path, std::strerror(errno))};
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  // For a bound of 100 the buffer holds 101 bytes: a file of exactly 100 ends with used at 100 and
  // passes, while a longer one fills all 101 and is refused.
  if (used > max_bytes) return Error{fmt::format("{} is larger than {} bytes", path, max_bytes)};
  // Cuts off the zero bytes the read did not fill; an empty file gives an empty string, not an
  // error.
  text.resize(used);
  return text;
}

}  // namespace ovra
