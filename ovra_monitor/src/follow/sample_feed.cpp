/*
 * Merges a window's separate series into snapshots, and hands decoded publications and link
 * changes from one thread to another. A callback changes the state under mu_ and then writes a
 * byte to the pipe; the reader drains the pipe and takes the whole batch under the same mutex.
 */
#include "follow/sample_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string_view>
#include <system_error>

#include "monitor_protocol/snapshot.h"

namespace ovra::monitor {

std::vector<Snapshot> SnapshotsOf(const DeviceWindow& window) {
  // Samples with the same time share one snapshot: cpu at 10 and 20 with disk at 20 gives two, the
  // first with its disk left at the default. The map's order is what puts the oldest first.
  std::map<int64_t, Snapshot> by_time;
  for (const CpuSample& s : window.cpu) by_time[s.time].cpu = s;
  for (const UsageSample& s : window.memory) by_time[s.time].memory = s;
  for (const UsageSample& s : window.disk) by_time[s.time].disk = s;
  std::vector<Snapshot> snapshots;
  snapshots.reserve(by_time.size());
  for (auto& [time, snapshot] : by_time) {
    snapshot.time = time;
    snapshots.push_back(snapshot);
  }
  return snapshots;
}

SampleFeed::SampleFeed() {
  int fds[2];
  // Non-blocking at both ends: Take reads until the pipe is empty, and Wake must not hold up a
  // callback when it is full.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot create a pipe");
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
}

SampleFeed::~SampleFeed() {
  close(read_fd_);
  close(write_fd_);
}

void SampleFeed::OnConnect(_WyxDeviceId*, void* feed, int32_t status) {
  auto& self = *static_cast<SampleFeed*>(feed);
  {
    std::lock_guard<std::mutex> lock(self.mu_);
    self.link_ = status == 0 ? Link::kConnected : Link::kReconnecting;
  }
  self.Wake();
}

void SampleFeed::OnPublication(uint32_t, uint32_t, const char*, const char* payload,
                               uint32_t length, void* feed) {
  auto& self = *static_cast<SampleFeed*>(feed);
  const auto snapshot = monitor_protocol::DecodeSnapshot(std::string_view(payload, length));
  {
    std::lock_guard<std::mutex> lock(self.mu_);
    if (snapshot) {
      // A main loop that stopped reading must not make us hold more and more.
      if (self.arrived_.size() >= 4096) self.arrived_.erase(self.arrived_.begin());
      self.arrived_.push_back(*snapshot);
    } else {
      ++self.malformed_;
    }
  }
  self.Wake();
}

std::vector<Snapshot> SampleFeed::Take() {
  char bytes[256];
  // Drained before the batch is taken: a snapshot arriving in between costs at most one wake-up
  // for nothing. The other way round, its byte could be swallowed while it stays in arrived_.
  while (read(read_fd_, bytes, sizeof(bytes)) > 0) {
  }
  std::lock_guard<std::mutex> lock(mu_);
  return std::exchange(arrived_, {});
}

Link SampleFeed::link() const {
  std::lock_guard<std::mutex> lock(mu_);
  return link_;
}

uint64_t SampleFeed::malformed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return malformed_;
}

void SampleFeed::Wake() {
  const char byte = 1;
  // A full pipe already wakes the loop.
  [[maybe_unused]] const ssize_t written = write(write_fd_, &byte, 1);
}

}  // namespace ovra::monitor
