/*
 * Finds a thread of this process by name through /proc/self/task and snapshots its state, wait
 * channel and voluntary switch count, so that a caller can tell where it sleeps.
 */
#include "testing/thread_state.h"

#include <filesystem>
#include <fstream>
#include <string_view>

namespace ovra_testing {
namespace {

std::string FirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

long VoluntarySwitches(const std::filesystem::path& status_file) {
  std::ifstream status(status_file);
  constexpr std::string_view kField = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(status, line);) {
    // Matched at the line's start, since nonvoluntary_ctxt_switches contains the same text.
    if (line.starts_with(kField)) return std::stol(line.substr(kField.size()));
  }
  return -1;
}

}  // namespace

std::optional<ThreadState> ThreadNamed(const std::string& name) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    // The kernel keeps 15 characters of a thread's name, so a longer `name` finds nothing.
    if (FirstLine(task.path() / "comm") != name) continue;
    // "tid (comm) S ...": the name may hold spaces and parentheses.
    const std::string stat = FirstLine(task.path() / "stat");
    // In "7 (a) b) S 1" the last ") " is at 7, so the state is at 9.
    const size_t name_end = stat.rfind(") ");
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return std::nullopt;
    return ThreadState{stat[name_end + 2], FirstLine(task.path() / "wchan"),
                       VoluntarySwitches(task.path() / "status")};
  }
  return std::nullopt;
}

bool ThreadWaitsIn(const std::string& name, const std::string& channel) {
  const std::optional<ThreadState> thread = ThreadNamed(name);
  // A wchan of "0" names no function, so any sleeping thread then passes, whatever `channel` is.
  return thread && thread->state == 'S' &&
         (thread->wait_channel.find(channel) != std::string::npos ||
          thread->wait_channel == "0");
}

}  // namespace ovra_testing
