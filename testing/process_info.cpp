/*
 * Answers questions about a process by reading its /proc entries anew at each call, so two calls
 * may see different states. Descriptors and threads are counted as directory entries, while memory
 * and CPU time are parsed from text files; an entry that cannot be opened throws. ListensOn
 * instead scans the TCP tables of the caller's network namespace, where a table that cannot be
 * opened counts as holding no listener.
 */
#include "testing/process_info.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ovra_testing {
namespace {

std::filesystem::path ProcessFolder(pid_t pid) {
  return "/proc/" + (pid == kThisProcess ? std::string("self") : std::to_string(pid));
}

// The entries of `folder` that `keep` accepts.
template <typename Keep>
size_t CountEntries(const std::filesystem::path& folder, Keep keep) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) throw std::runtime_error("cannot read " + folder.string() + ": " + error.message());
  size_t count = 0;
  for (const auto& entry : entries) count += keep(entry.path()) ? 1 : 0;
  return count;
}

std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of the "Name:" line of /proc/PID/status, in KiB.
long StatusKib(pid_t pid, const std::string& name) {
  const std::filesystem::path file = ProcessFolder(pid) / "status";
  std::istringstream status(ReadWhole(file));
  for (std::string line; std::getline(status, line);) {
    // The colon stops a name from matching a longer one that begins alike. stol skips the padding
    // and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  throw std::runtime_error("no " + name + " in " + file.string());
}

// Whether /proc/net/`table` holds a listening socket on `port`.
bool TableListensOn(const char* table, uint16_t port) {
  std::ifstream in(std::string("/proc/net/") + table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // "sl local_address rem_address st ...", addresses as HEXADDR:HEXPORT.
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state)) continue;
    const size_t colon = local.rfind(':');
    if (colon == std::string::npos || state != "0A") continue;  // 0A: listening
    // The port is hexadecimal: a local address ending in ":1F90" is port 8080.
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) return true;
  }
  return false;
}

}  // namespace

std::set<int> DescriptorNumbers(pid_t pid) {
  std::set<int> numbers;
  // The callback is there to collect the numbers; the count is dropped. For this process the set
  // includes the descriptor that the directory walk itself holds open.
  CountEntries(ProcessFolder(pid) / "fd", [&](const std::filesystem::path& fd) {
    numbers.insert(std::stoi(fd.filename().string()));
    return true;
  });
  return numbers;
}

size_t OpenDescriptors(pid_t pid) { return DescriptorNumbers(pid).size(); }

size_t OpenSockets(pid_t pid) {
  return CountEntries(ProcessFolder(pid) / "fd", [](const std::filesystem::path& fd) {
    std::error_code error;  // a descriptor closed meanwhile is not a socket
    // A socket's link reads like "socket:[12345]". On an error read_symlink returns an empty path,
    // which does not match.
    return std::filesystem::read_symlink(fd, error).string().rfind("socket:", 0) == 0;
  });
}

size_t Threads(pid_t pid) {
  return CountEntries(ProcessFolder(pid) / "task",
                      [](const std::filesystem::path&) { return true; });
}

long ResidentKib(pid_t pid) { return StatusKib(pid, "VmRSS"); }

long PeakResidentKib(pid_t pid) { return StatusKib(pid, "VmHWM"); }

std::chrono::milliseconds CpuTime(pid_t pid) {
  const std::filesystem::path file = ProcessFolder(pid) / "stat";
  const std::string stat = ReadWhole(file);
  // "pid (comm) state ...": the name may hold spaces and parentheses. After
  // it come the state (field 3) and utime and stime (fields 14 and 15).
  const size_t name_end = stat.rfind(") ");
  if (name_end == std::string::npos) throw std::runtime_error("malformed " + file.string());
  // Skipping the two characters of ") " leaves the state first, hence the loop's start at 3.
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15; ++i) {
    if (!(fields >> field)) throw std::runtime_error("malformed " + file.string());
    if (i >= 14) ticks += std::stoll(field);
  }
  // Multiplying first keeps the fraction of a second: 250 ticks at 100 per second give 2500 ms,
  // where dividing first would give 2000.
  return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

bool ListensOn(uint16_t port) {
  return TableListensOn("tcp", port) || TableListensOn("tcp6", port);
}

}  // namespace ovra_testing
