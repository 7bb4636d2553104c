#include "core/devices_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "core/untrusted_text.h"

namespace ovra::monitor {
namespace {

constexpr std::string_view kBlanks = " \t\r";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

DevicesFile Failed(std::string error) { return DevicesFile{{}, std::move(error)}; }

// Closes the descriptor it was given.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string SystemError(const std::string& path) {
  return fmt::format("cannot read {}: {}", path, std::strerror(errno));
}

// Reads up to one byte more than a devices file may hold, so that a file
// that grew after the check is still caught.
std::optional<std::string> ReadAtMost(int fd, size_t limit) {
  std::string text(limit + 1, '\0');
  size_t length = 0;
  while (length < text.size()) {
    const ssize_t count = read(fd, text.data() + length, text.size() - length);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    length += static_cast<size_t>(count);
  }
  text.resize(length);
  return text;
}

}  // namespace

DevicesFile ParseDevicesFile(std::string_view text) {
  DevicesFile file;
  std::set<std::string> labels;
  size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const std::optional<DeviceAddress> device = ParseDeviceAddress(line);
    if (!device) {
      return Failed(fmt::format("line {}: '{}' is not ADDR or ADDR:PORT", line_number,
                                EscapeControls(ValidUtf8(line))));
    }
    if (!labels.insert(device->Label()).second) continue;
    if (file.devices.size() == kMaxDevicesInFile) {
      return Failed(fmt::format("more than {} devices", kMaxDevicesInFile));
    }
    file.devices.push_back(*device);
  }
  return file;
}

DevicesFile ReadDevicesFile(const std::string& path) {
  const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return Failed(SystemError(path));
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return Failed(SystemError(path));
  if (!S_ISREG(status.st_mode)) return Failed(fmt::format("{} is not a regular file", path));
  const auto too_large = [&] {
    return Failed(fmt::format("{} is larger than {} bytes", path, kMaxDevicesFileBytes));
  };
  if (static_cast<uint64_t>(status.st_size) > kMaxDevicesFileBytes) return too_large();
  const std::optional<std::string> text = ReadAtMost(fd.get(), kMaxDevicesFileBytes);
  if (!text) return Failed(SystemError(path));
  if (text->size() > kMaxDevicesFileBytes) return too_large();
  DevicesFile file = ParseDevicesFile(*text);
  if (!file.error.empty()) file.error = path + ": " + file.error;
  return file;
}

}  // namespace ovra::monitor
