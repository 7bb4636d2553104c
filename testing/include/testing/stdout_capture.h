// What the test's own process writes to its standard output (fd 1) while
// the object lives, e.g. a logger's console lines.
#ifndef TESTING_STDOUT_CAPTURE_H_
#define TESTING_STDOUT_CAPTURE_H_

#include <functional>
#include <string>

namespace ovra_testing {

// Redirects file descriptor 1 into a temporary file for its lifetime.
// Throws std::runtime_error when it cannot.
class StdoutCapture {
 public:
  // `flush`, when given, makes a writer that buffers (a logger's worker)
  // write out what it holds; Finish calls it.
  explicit StdoutCapture(std::function<void()> flush = {});
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Everything written to fd 1 so far; a writer that buffers (a logger's
  // worker) must be flushed first for all of its output.
  std::string Contents() const;
  // Calls the flush, flushes the C stream, then returns the contents.
  std::string Finish();

 private:
  std::function<void()> flush_;
  std::string path_;
  int saved_fd_ = -1;
};

}  // namespace ovra_testing

#endif  // TESTING_STDOUT_CAPTURE_H_
