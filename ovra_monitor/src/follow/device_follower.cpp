#include "follow/device_follower.h"

#include <algorithm>
#include <ctime>

#include "core/device_dial.h"
#include "core/device_query.h"
#include "monitor_protocol/routes.h"

namespace ovra::monitor {
namespace {

using tallix::ovra_service::WyxClientParam;

}  // namespace

DeviceFollower::DeviceFollower(DeviceAddress device, FollowTiming timing)
    : device_(std::move(device)),
      label_(device_.Label()),
      timing_(timing),
      client_(WyxClientParam{.connectCallback = &SampleFeed::OnConnect,
                             .routerEventCallback = nullptr,
                             .prot = monitor_protocol::kMonitorProt}) {}

DeviceFollower::~DeviceFollower() {
  if (subscribed_) client_.Unsubscribe(monitor_protocol::kSampleTopic);
}

std::optional<DeviceWindow> DeviceFollower::Step() {
  if (!subscribed_ && Clock::now() >= next_attempt_) {
    subscribed_ = Subscribe();
    next_attempt_ = Clock::now() + std::chrono::milliseconds(timing_.reconnect_ms);
    next_query_ = Clock::now();
  }
  const Link link = feed_.link();
  if (link == Link::kConnected && last_link_ == Link::kReconnecting) next_query_ = Clock::now();
  last_link_ = link;
  if (!subscribed_ || Clock::now() < next_query_) return std::nullopt;
  // On this thread, bounded by the time-out like the subscription: the
  // instance serves one thread at a time.
  const std::time_t now = std::time(nullptr);
  DeviceWindow window = QueryInstance(client_, label_, now - kFillSeconds, now,
                                      std::chrono::milliseconds(timing_.timeout_ms));
  next_query_ = Clock::now() + std::chrono::milliseconds(timing_.keepalive_ms);
  return window;
}

std::chrono::milliseconds DeviceFollower::UntilDue() const {
  const Clock::time_point due = subscribed_ ? next_query_ : next_attempt_;
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()));
}

// Connects within one time-out, has the library reconnect by itself from
// then on, and subscribes to the samples. False (and no instance held) when
// any step is refused; the caller tries again later.
bool DeviceFollower::Subscribe() {
  const Result<std::string> dialled =
      DialDevice(client_, device_, Clock::now() + std::chrono::milliseconds(timing_.timeout_ms),
                 &feed_);
  if (!dialled.ok()) {
    error_ = dialled.error();
    return false;
  }
  client_.AutoReConnectDelaySet(timing_.reconnect_ms);
  client_.SetSubscribeCallbackFn(&SampleFeed::OnPublication);
  if (!client_.Subscribe(monitor_protocol::kSampleTopic, &feed_)) {
    error_ = NotReachable(client_.GetErrno());
    client_.ReleaseInstance();
    return false;
  }
  error_.clear();
  return true;
}

}  // namespace ovra::monitor
