#include "core/kept_connections.h"

#include <chrono>
#include <utility>

#include "core/device_connection.h"
#include "core/device_dial.h"
#include "monitor_protocol/routes.h"

namespace ovra::monitor {

using tallix::ovra_service::WyxClient;
using tallix::ovra_service::WyxClientParam;
using Clock = std::chrono::steady_clock;

struct KeptConnections::Kept {
  // ConnectCallback: the library calls it with 0 when the instance is
  // made and with an error once its connection is lost.
  static void OnConnect(_WyxDeviceId*, void* kept, int32_t status) {
    static_cast<Kept*>(kept)->lost.store(status != 0);
  }

  std::atomic<bool> lost{false};
  std::string device_id;  // set with `client`
  // Null when none is kept. Released before `lost` goes, so no callback
  // outlives it.
  std::unique_ptr<WyxClient> client;
  bool counted = false;  // holds one of the kept places
};

KeptConnections::KeptConnections(size_t limit) : limit_(limit) {}

KeptConnections::~KeptConnections() = default;

void KeptConnections::StartRound(std::span<const DeviceAddress> devices) {
  std::map<std::string, std::unique_ptr<Kept>> by_label;
  devices_.assign(devices.begin(), devices.end());
  round_.assign(devices.size(), nullptr);
  for (size_t i = 0; i < devices.size(); ++i) {
    std::unique_ptr<Kept>& kept = by_label[devices[i].Label()];
    if (kept != nullptr) continue;  // asked one shot, as the same device was
    kept = std::move(by_label_[devices[i].Label()]);
    if (kept == nullptr) kept = std::make_unique<Kept>();
    round_[i] = kept.get();
  }
  // Those left are no longer asked.
  for (auto& [label, kept] : by_label_) {
    if (kept != nullptr) Drop(*kept);
  }
  by_label_ = std::move(by_label);
}

DeviceWindow KeptConnections::Query(size_t i, int64_t from, int64_t to, Deadline deadline,
                                    const std::function<bool()>& time_for_another) {
  Kept* const kept = round_[i];
  if (kept == nullptr) return QueryOnce(devices_[i], from, to, deadline);
  const auto started = Clock::now();
  DeviceWindow window;
  window.device = devices_[i].Label();
  window.from = from;
  window.to = to;
  if (kept->client != nullptr && kept->lost.load()) Drop(*kept);
  bool dialled = false;
  if (kept->client == nullptr) {
    dialled = true;
    if (!Dial(devices_[i], deadline, *kept, window)) {
      window.duration = Clock::now() - started;
      return window;
    }
  }
  window.device_id = kept->device_id;
  Exchange(*kept->client, from, to, deadline, window);
  if (window.outcome == QueryOutcome::kUnreachable) {
    // The connection is suspect: a late answer or a half-closed socket.
    Drop(*kept);
    if (!dialled && time_for_another() && Dial(devices_[i], deadline, *kept, window)) {
      window.device_id = kept->device_id;
      Exchange(*kept->client, from, to, deadline, window);
      if (window.outcome == QueryOutcome::kUnreachable) Drop(*kept);
    }
  }
  // An answer that could not be taken (garbled, or larger than a window
  // allows) is no reason to keep the connection: what the library holds for
  // it goes, and the device is dialled afresh next round.
  if (window.outcome == QueryOutcome::kMalformed) Drop(*kept);
  if (!kept->counted) Drop(*kept);  // dialled beyond the limit: one shot
  window.duration = Clock::now() - started;
  return window;
}

bool KeptConnections::Dial(const DeviceAddress& device, Deadline deadline, Kept& kept,
                           DeviceWindow& window) {
  // A fresh client for every dial, as dialling asks (core/device_dial.h).
  auto client = std::make_unique<WyxClient>(WyxClientParam{.connectCallback = &Kept::OnConnect,
                                                           .routerEventCallback = nullptr,
                                                           .prot = monitor_protocol::kMonitorProt});
  kept.lost.store(false);
  const Result<std::string> id = DialDevice(*client, device, deadline, &kept);
  if (!id.ok()) {
    window.outcome = QueryOutcome::kUnreachable;
    window.error = id.error();
    return false;
  }
  // A kept connection that is lost stays lost until the next round dials.
  client->AutoReConnectDelaySet(kNoReconnectDelayMs);
  kept.client = std::move(client);
  kept.device_id = *id;
  size_t held = held_.load();
  while (held < limit_ && !held_.compare_exchange_weak(held, held + 1)) {
  }
  kept.counted = held < limit_;
  return true;
}

void KeptConnections::Drop(Kept& kept) {
  kept.client.reset();
  if (kept.counted) held_.fetch_sub(1);
  kept.counted = false;
}

}  // namespace ovra::monitor
