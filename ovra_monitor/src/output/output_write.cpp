#include "output/output_write.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace ovra::monitor {
namespace {

// How long one wait for room in a full non-blocking descriptor lasts before
// the write is tried again.
constexpr int kRoomWaitMs = 1000;

}  // namespace

int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    pollfd room{fd, POLLOUT, 0};
    poll(&room, 1, kRoomWaitMs);
  }
  return 0;
}

int WriteFile(const std::string& path, std::string_view text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return errno;
  const int written = WriteAll(fd, text);
  // A file system may report a failed write only when the file is closed.
  const int closed = close(fd) == 0 ? 0 : errno;
  return written != 0 ? written : closed;
}

}  // namespace ovra::monitor
