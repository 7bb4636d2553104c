// What the messaging library's threads tell a watch: new samples published
// by the device and the state of the connection. The library calls the two
// static callbacks with the feed as their user value; the main loop takes
// what arrived and is woken through a pipe.
#ifndef OVRA_MONITOR_SRC_FOLLOW_SAMPLE_FEED_H_
#define OVRA_MONITOR_SRC_FOLLOW_SAMPLE_FEED_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/device_window.h"
#include "libwyx.h"

namespace ovra::monitor {

// The samples of a window answer as snapshots, one per time, oldest first.
std::vector<Snapshot> SnapshotsOf(const DeviceWindow& window);

enum class Link { kConnecting, kConnected, kReconnecting };

class SampleFeed {
 public:
  SampleFeed();
  ~SampleFeed();
  SampleFeed(const SampleFeed&) = delete;
  SampleFeed& operator=(const SampleFeed&) = delete;

  // ConnectCallback: status 0 is connected, any other a lost connection.
  static void OnConnect(_WyxDeviceId* device, void* feed, int32_t status);
  // SubscribeCallback for the sample topic.
  static void OnPublication(uint32_t cmd_group, uint32_t cmd, const char* topic,
                            const char* payload, uint32_t length, void* feed);

  // Readable when something arrived; Take() empties it.
  int wake_fd() const { return read_fd_; }
  // The snapshots that arrived since the last call, oldest first.
  std::vector<Snapshot> Take();
  Link link() const;
  // Publications that did not decode.
  uint64_t malformed() const;

 private:
  void Wake();

  int read_fd_ = -1;
  int write_fd_ = -1;
  mutable std::mutex mu_;
  std::vector<Snapshot> arrived_;
  Link link_ = Link::kConnecting;
  uint64_t malformed_ = 0;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_FOLLOW_SAMPLE_FEED_H_
