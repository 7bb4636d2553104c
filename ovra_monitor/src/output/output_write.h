// Writing a command's output where it goes, standard output or a file,
// with write(2) itself: a full disk, a closed pipe or a failed close must
// be seen, with its cause, and not vanish into a stream's state.
#ifndef OVRA_MONITOR_SRC_OUTPUT_OUTPUT_WRITE_H_
#define OVRA_MONITOR_SRC_OUTPUT_OUTPUT_WRITE_H_

#include <string>
#include <string_view>

namespace ovra::monitor {

// Writes all of `text` to `fd`, retrying after interruptions and waiting
// while a non-blocking descriptor is full. Returns 0, or the errno of the
// write that failed.
int WriteAll(int fd, std::string_view text);

// Replaces the file at `path` with `text` (created with mode 0644 less the
// umask). Returns 0, or the errno of the step that failed, the close
// included.
int WriteFile(const std::string& path, std::string_view text);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_OUTPUT_OUTPUT_WRITE_H_
