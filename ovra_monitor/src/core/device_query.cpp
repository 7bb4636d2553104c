#include "core/device_query.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "answer_decoder.h"
#include "core/device_lookup.h"
#include "enums/errors.pb.h"
#include "monitor_protocol.h"
#include "monitor_request.h"
#include "wyx/wyx_client.h"

namespace ovra::monitor {
namespace {

using Clock = std::chrono::steady_clock;
using tallix::ovra_service::Wyx;
using tallix::ovra_service::WyxClient;
using tallix::ovra_service::WyxClientParam;
using tallix::ovra_service::WyxData;


// The first receive buffer, and the most an answer may take: the library's
// own limit on a message.
constexpr size_t kFirstBufferBytes = 64 * 1024;
constexpr size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// At most this many queries run at once; the rest wait for a free thread.
constexpr size_t kMaxParallelQueries = 64;

// What is left of the query's time, in the library's milliseconds: at least
// one, so that an expired budget still makes a call fail by its time-out
// rather than wait without limit.
class Budget {
 public:
  explicit Budget(std::chrono::milliseconds timeout) : end_(Clock::now() + timeout) {}
  int RemainingMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 1, INT32_MAX));
  }

 private:
  Clock::time_point end_;
};

void Fail(DeviceWindow& window, QueryOutcome outcome, std::string error) {
  window.outcome = outcome;
  window.error = std::move(error);
}

void Unreachable(DeviceWindow& window, int32_t code) {
  Fail(window, QueryOutcome::kUnreachable,
       "not reachable (" + monitor_client::ErrorCodeName(code) + ")");
}

// A receive that came back with `code` negated: the network's codes mean the
// answer never came, any other is the device's (or library's) refusal.
void ReceiveFailed(DeviceWindow& window, int32_t code) {
  if ((code >= enums::errors::ERR_NET_FAILED && code <= enums::errors::ERR_NET_INVALIDADDR) ||
      code == enums::errors::ERR_INVALID_SEQUENCE) {
    Unreachable(window, code);
  } else {
    Fail(window, QueryOutcome::kRefused, monitor_client::ErrorCodeName(code));
  }
}

void TakeSamples(const monitor_virt::MonitorResponse& response, DeviceWindow& window) {
  for (const auto& cpu : response.cpuusage()) {
    window.cpu.push_back({static_cast<int64_t>(cpu.timestamp()), cpu.cpu_used(), cpu.cpu_count()});
  }
  for (const auto& memory : response.memoryusage()) {
    window.memory.push_back({static_cast<int64_t>(memory.timestamp()), memory.used(), memory.total()});
  }
  for (const auto& disk : response.diskusage()) {
    window.disk.push_back({static_cast<int64_t>(disk.timestamp()), disk.allocation(), disk.capacity()});
  }
}

void TakeAnswer(std::string_view answer, DeviceWindow& window) {
  const monitor_client::DecodedAnswer decoded = monitor_client::DecodeAnswer(answer);
  TakeSamples(decoded.response, window);
  if (!decoded.complete) {
    Fail(window, QueryOutcome::kMalformed,
         "malformed answer (" + std::to_string(decoded.kept_bytes) + " of " +
             std::to_string(answer.size()) + " bytes kept)");
  } else if (decoded.response.error_code() != 0) {
    Fail(window, QueryOutcome::kRefused,
         monitor_client::ErrorCodeName(decoded.response.error_code()));
  }
}

// Receives the answer, offering a larger buffer while the library says the
// answer does not fit (it keeps the answer for the next receive).
int32_t Receive(WyxClient& client, const Budget& budget, std::vector<char>& buffer) {
  buffer.assign(kFirstBufferBytes, 0);
  while (true) {
    const int32_t count = client.SyncRecv(buffer, budget.RemainingMs());
    if (count != -enums::errors::ERR_NOBUFFER || buffer.size() >= kMaxAnswerBytes) return count;
    buffer.assign(std::min(buffer.size() * 4, kMaxAnswerBytes), 0);
  }
}

// The request and its answer over the instance `client` holds.
void Ask(WyxClient& client, const Budget& budget, DeviceWindow& window) {
  const auto request = monitor_client::BuildWindowRequest(window.from, window.to);
  const WyxData data{.cmdGroup = monitor_client::kMonitorCmdGroup,
                     .cmd = monitor_client::kMonitorCmd,
                     .payload = request.SerializeAsString()};
  if (const int sent = client.SyncSend(data, budget.RemainingMs()); sent < 1) {
    return Unreachable(window, -sent);
  }
  std::vector<char> buffer;
  const int32_t count = Receive(client, budget, buffer);
  if (count < 0) return ReceiveFailed(window, -count);
  TakeAnswer(std::string_view(buffer.data(), std::min<size_t>(count, buffer.size())), window);
}

void Exchange(const DeviceAddress& device, const Budget& budget, DeviceWindow& window) {
  WyxClient client(WyxClientParam{.connectCallback = [](_WyxDeviceId*, void*, int32_t) {},
                                  .routerEventCallback = nullptr,
                                  .prot = monitor_client::kMonitorProt});
  std::shared_ptr<_WyxDeviceId> id = LookUpDevice(client, device, budget.RemainingMs());
  if (id == nullptr) return Unreachable(window, client.GetErrno());
  if (client.CreateInstanceEx(id, Wyx::TransferType::kDefault, budget.RemainingMs(), nullptr) ==
      nullptr) {
    return Unreachable(window, client.GetErrno());
  }
  Ask(client, budget, window);
}

// Runs `exchange` for the window [from, to] of `label`, timing it.
template <typename Exchange>
DeviceWindow Timed(std::string label, int64_t from, int64_t to, Exchange exchange) {
  const auto started = Clock::now();
  DeviceWindow window;
  window.device = std::move(label);
  window.from = from;
  window.to = to;
  exchange(window);
  window.duration = Clock::now() - started;
  return window;
}

}  // namespace

DeviceWindow QueryDevice(const DeviceAddress& device, int64_t from, int64_t to,
                         std::chrono::milliseconds timeout) {
  return Timed(device.Label(), from, to,
               [&](DeviceWindow& window) { Exchange(device, Budget(timeout), window); });
}

DeviceWindow QueryInstance(WyxClient& client, const std::string& label, int64_t from, int64_t to,
                           std::chrono::milliseconds timeout) {
  return Timed(label, from, to,
               [&](DeviceWindow& window) { Ask(client, Budget(timeout), window); });
}

std::vector<DeviceWindow> QueryDevices(std::span<const DeviceAddress> devices, int64_t from,
                                       int64_t to, std::chrono::milliseconds timeout) {
  std::vector<DeviceWindow> windows(devices.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < devices.size(); i = next++) {
      windows[i] = QueryDevice(devices[i], from, to, timeout);
    }
  };
  std::vector<std::jthread> threads(std::min(devices.size(), kMaxParallelQueries));
  for (auto& thread : threads) thread = std::jthread(work);
  return windows;
}

QueryOutcome WorstOutcome(std::span<const DeviceWindow> windows) {
  QueryOutcome worst = QueryOutcome::kOk;
  for (const DeviceWindow& window : windows) worst = std::max(worst, window.outcome);
  return worst;
}

}  // namespace ovra::monitor
