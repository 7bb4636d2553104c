// Files the device tests read the device's output from.

#ifndef OVRA_DEVICE_TESTS_TEST_FILES_H_
#define OVRA_DEVICE_TESTS_TEST_FILES_H_

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ovra_device::testing {

// Builds file paths in the system's temporary directory that carry the process id, so test
// processes running together do not share a file, and reads whole files back as text.
inline std::string TempPath(const std::string& name) {
  const auto file = "monitor_device_test_" + std::to_string(getpid()) + "_" + name;
  return (std::filesystem::temp_directory_path() / file).string();
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  // A file that cannot be opened gives an empty string, just as an empty one does.
  text << in.rdbuf();
  return text.str();
}

}  // namespace ovra_device::testing

#endif  // OVRA_DEVICE_TESTS_TEST_FILES_H_
