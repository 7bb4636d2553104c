// Captures the logger's console output in tests: what the process writes to
// its standard output (fd 1) while the object lives.
#ifndef VOG_TESTING_STDOUT_CAPTURE_H_
#define VOG_TESTING_STDOUT_CAPTURE_H_

#include <string>

namespace vog::testing {

// Redirects file descriptor 1 into a temporary file for its lifetime.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Everything written to fd 1 so far (without flushing the logger).
  std::string Contents() const;
  // Flushes the logger and the C stream, then returns the contents.
  std::string Finish();

 private:
  std::string path_;
  int saved_fd_ = -1;
};

}  // namespace vog::testing

#endif  // VOG_TESTING_STDOUT_CAPTURE_H_
