// Captures what the process writes to its standard output (fd 1), where the
// logger writes its console lines, for the lifetime of the object.

#ifndef OVRA_DEVICE_MONITOR_TESTS_STDOUT_CAPTURE_H_
#define OVRA_DEVICE_MONITOR_TESTS_STDOUT_CAPTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "logger/vog.h"

namespace ovra_device {

class StdoutCapture {
 public:
  StdoutCapture() {
    std::string pattern = ::testing::TempDir() + "stdout_XXXXXX";
    const int file = mkstemp(pattern.data());
    EXPECT_GE(file, 0);
    path_ = pattern;
    // Records logged earlier belong to the output before the capture.
    vog::Vogger::Flush();
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    close(file);
  }

  ~StdoutCapture() {
    Restore();
    std::remove(path_.c_str());
  }

  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Waits for the logger to write what this thread logged, stops capturing
  // and returns everything captured.
  std::string Finish() {
    vog::Vogger::Flush();
    Restore();
    std::ifstream file(path_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }

  std::string path_;
  int saved_ = -1;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_MONITOR_TESTS_STDOUT_CAPTURE_H_
