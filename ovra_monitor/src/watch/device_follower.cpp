#include "watch/device_follower.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "core/device_lookup.h"
#include "core/device_query.h"
#include "monitor_protocol/error_names.h"
#include "monitor_protocol/routes.h"

namespace ovra::monitor {
namespace {

using tallix::ovra_service::Wyx;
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

// Connects, has the library reconnect by itself from then on, and
// subscribes to the samples. False (and no instance held) when any step is
// refused; the caller tries again later.
bool DeviceFollower::Subscribe() {
  std::shared_ptr<_WyxDeviceId> id = LookUpDevice(client_, device_, timing_.timeout_ms);
  if (id != nullptr &&
      client_.CreateInstanceEx(id, Wyx::TransferType::kDefault, timing_.timeout_ms, &feed_) !=
          nullptr) {
    client_.AutoReConnectDelaySet(timing_.reconnect_ms);
    client_.SetSubscribeCallbackFn(&SampleFeed::OnPublication);
    if (client_.Subscribe(monitor_protocol::kSampleTopic, &feed_)) {
      error_.clear();
      return true;
    }
    client_.ReleaseInstance();
  }
  error_ = "not reachable (" + monitor_protocol::ErrorCodeName(client_.GetErrno()) + ")";
  return false;
}

}  // namespace ovra::monitor
