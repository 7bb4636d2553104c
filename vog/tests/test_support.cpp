/*
 * Runs the helper program as a child process with its output sent to temporary files, and checks
 * the records it printed. RunHelper creates the files, spawns the child, waits for it, then reads
 * and removes them. Lines splits such text, and InThreadOrder checks the lines against counters
 * that the caller sizes and zeroes.
 */
#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>


extern char** environ;

namespace vog::testing {
namespace {

// mkstemp fills in the X's in place and creates the file, which reserves the name. The descriptor
// is closed because callers reopen the file by path.
std::string TempPath(const char* stem) {
  std::string path = (std::filesystem::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

HelperResult RunHelper(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       HelperStdout stdout_mode) {
  const std::string out_path = TempPath("vog_helper_out_");
  const std::string err_path = TempPath("vog_helper_err_");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_mode == HelperStdout::kClosed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    // No O_CREAT, so the mode 0 is unused: TempPath has already made the file.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);

  std::vector<std::string> argv_text = {VOG_TEST_HELPER};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers refer into argv_text, which must not change until the spawn.
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The caller's entries come first, so a lookup from the front finds them before inherited
  // duplicates.
  std::vector<std::string> env_text(env);
  // The tests expect coloured lines unless they ask otherwise.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).rfind("NO_COLOR=", 0) != 0) env_text.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  HelperResult result;
  const int error = posix_spawn(&result.pid, VOG_TEST_HELPER, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " VOG_TEST_HELPER);
  int status = 0;
  // Waiting comes before reading, so the files hold all the child wrote.
  waitpid(result.pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

::testing::AssertionResult InThreadOrder(const std::vector<std::string>& lines, std::vector<int>& counts) {
  for (const std::string& line : lines) {
    const size_t at = line.find("order: ");
    int thread = -1;
    int n = -1;
    if (at == std::string::npos || std::sscanf(line.c_str() + at + 7, "%d %d", &thread, &n) != 2 ||
        thread < 0 || static_cast<size_t>(thread) >= counts.size()) {
      return ::testing::AssertionFailure() << "not an ordered record: " << line;
    }
    // The count so far is the next number expected: after "order: 0 0", "order: 0 2" fails because
    // counts[0] is 1.
    if (n != counts[static_cast<size_t>(thread)]) {
      return ::testing::AssertionFailure() << "thread " << thread << " wrote " << n << " after "
                                           << counts[static_cast<size_t>(thread)] << " lines";
    }
    ++counts[static_cast<size_t>(thread)];
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vog::testing
