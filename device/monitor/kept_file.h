// A small file read whole, again and again, through a descriptor held open
// between reads: a process that peers have left without a free descriptor
// still reads it. The file is opened again only when its path names another
// file (replaced) and is not held once the path is gone.

#ifndef OVRA_DEVICE_MONITOR_KEPT_FILE_H_
#define OVRA_DEVICE_MONITOR_KEPT_FILE_H_

#include <sys/types.h>

#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace ovra_device {

class KeptFile {
 public:
  // Opens `path` now, if it can.
  explicit KeptFile(std::string path);

  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  // The whole of the file as it is now, or why not. /proc files report a
  // size of 0, so it is read to its end.
  ovra::Result<std::string> Read();

 private:
  // Holds the file that the path names now, or says why it cannot.
  ovra::Result<void> Hold();

  const std::string path_;
  ovra::UniqueFd fd_;
  dev_t device_ = 0;  // of the file held
  ino_t inode_ = 0;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_MONITOR_KEPT_FILE_H_
