/*
 * Points descriptor 1 at a temporary file, so that output written past stdio is caught as well.
 * Finish flushes and reads the file by its path; the destructor restores the saved descriptor and
 * removes the file.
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
#include <utility>

namespace ovra_testing {

StdoutCapture::StdoutCapture(std::function<void()> flush)
    : flush_(std::move(flush)),
      path_((std::filesystem::temp_directory_path() / "test_stdout_XXXXXX").string()) {
  // mkstemp fills in the X characters in place, so path_ names the real file from here on.
  const int fd = mkstemp(path_.data());
  if (fd < 0) throw std::runtime_error("no temporary file for the captured output");
  // Text buffered before the capture must still go to the old output.
  std::fflush(stdout);
  saved_fd_ = dup(1);
  const bool redirected = saved_fd_ >= 0 && dup2(fd, 1) == 1;
  close(fd);
  if (!redirected) {
    unlink(path_.c_str());
    if (saved_fd_ >= 0) close(saved_fd_);
    throw std::runtime_error("cannot redirect the standard output");
  }
}

StdoutCapture::~StdoutCapture() {
  // Flushed before the switch back, or captured text would reach the real output.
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
  if (flush_) flush_();
  std::fflush(stdout);
  return Contents();
}

}  // namespace ovra_testing
