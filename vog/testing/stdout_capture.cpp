/*
 * Swaps descriptor 1 for a temporary file and puts the saved one back on destruction, flushing the
 * C stream before each swap so buffered text lands on the side where it was printed.
 */
#include "testing/stdout_capture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "logger/vog.h"

namespace vog::testing {

StdoutCapture::StdoutCapture()
    : path_((std::filesystem::temp_directory_path() / "vog_stdout_XXXXXX").string()) {
  // Replaces the X's in path_ itself, so path_ then names the created file.
  const int fd = mkstemp(path_.data());
  if (fd < 0) throw std::runtime_error("no temporary file for the captured output");
  std::fflush(stdout);
  saved_fd_ = dup(1);
  dup2(fd, 1);
  close(fd);
}

StdoutCapture::~StdoutCapture() {
  std::fflush(stdout);
  dup2(saved_fd_, 1);
  close(saved_fd_);
  unlink(path_.c_str());
}

std::string StdoutCapture::Contents() const {
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string StdoutCapture::Finish() {
  // Waits only for records the calling thread logged.
  Vogger::Flush();
  std::fflush(stdout);
  return Contents();
}

}  // namespace vog::testing
