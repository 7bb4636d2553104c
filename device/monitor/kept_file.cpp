#include "monitor/kept_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace ovra_device {
namespace {

// strerror() is not thread-safe; the error category's text is.
std::string ErrnoText() { return std::generic_category().message(errno); }

}  // namespace

KeptFile::KeptFile(std::string path) : path_(std::move(path)) {
  (void)Hold();  // Read says why, if it still cannot
}

ovra::Result<void> KeptFile::Hold() {
  // stat() takes no descriptor, so this check works with none free.
  struct stat now {};
  if (stat(path_.c_str(), &now) != 0) {
    fd_ = ovra::UniqueFd();
    return ovra::Error{"cannot open " + path_ + ": " + ErrnoText()};
  }
  if (fd_.valid() && now.st_dev == device_ && now.st_ino == inode_) return {};
  ovra::UniqueFd opened(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat held {};
  if (!opened.valid() || fstat(opened.get(), &held) != 0) {
    return ovra::Error{"cannot open " + path_ + ": " + ErrnoText()};
  }
  fd_ = std::move(opened);
  device_ = held.st_dev;
  inode_ = held.st_ino;
  return {};
}

ovra::Result<std::string> KeptFile::Read() {
  if (ovra::Result<void> held = Hold(); !held.ok()) return ovra::Error{held.error()};
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd_.get(), buffer, sizeof(buffer), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ovra::Error{"cannot read " + path_ + ": " + ErrnoText()};
    if (got == 0) return text;
    text.append(buffer, static_cast<size_t>(got));
    at += got;
  }
}

}  // namespace ovra_device
