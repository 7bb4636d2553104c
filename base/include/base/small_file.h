// Reading a small configuration file that an operator names: it must be a
// regular file (a FIFO or a device would block or never end) and no larger
// than a bound, so a wrong path costs one error line, never a hang.
#ifndef BASE_SMALL_FILE_H_
#define BASE_SMALL_FILE_H_

#include <cstddef>
#include <string>

#include "base/result.h"

namespace ovra {

// The file's text; the error names the path and the problem.
Result<std::string> ReadSmallFile(const std::string& path, size_t max_bytes);

}  // namespace ovra

#endif  // BASE_SMALL_FILE_H_
