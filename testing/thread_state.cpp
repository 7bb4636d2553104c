/*
 * Finds a thread by its name under /proc and reads its state and wait channel, a snapshot that may
 * be stale on return, so a test has to poll it.
 */
#include "testing/thread_state.h"

#include <filesystem>
#include <fstream>

namespace ovra_testing {
namespace {

std::string FirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::optional<ThreadState> ThreadNamed(const std::string& name) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    if (FirstLine(task.path() / "comm") != name) continue;
    // "tid (comm) S ...": the name may hold spaces and parentheses.
    const std::string stat = FirstLine(task.path() / "stat");
    // The last match ends the name: in "12 (a) b) S 1" it is at 8, so the state is at 10; a
    // vanished thread's empty line has none.
    const size_t name_end = stat.rfind(") ");
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return std::nullopt;
    return ThreadState{stat[name_end + 2], FirstLine(task.path() / "wchan")};
  }
  return std::nullopt;
}

bool ThreadWaitsIn(const std::string& name, const std::string& channel) {
  const std::optional<ThreadState> thread = ThreadNamed(name);
  return thread && thread->state == 'S' &&
         (thread->wait_channel.find(channel) != std::string::npos ||
          thread->wait_channel == "0");
}

}  // namespace ovra_testing
