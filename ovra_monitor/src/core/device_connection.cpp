#include "core/device_connection.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "answer_decoder.h"
#include "core/device_lookup.h"
#include "core/host_resolver.h"
#include "core/sample_checks.h"
#include "enums/errors.pb.h"
#include "monitor_protocol.h"
#include "monitor_request.h"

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

// Longer than any query may take (the tools cap --timeout at an hour).
constexpr int kNoReconnectDelayMs = 24 * 3600 * 1000;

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

// Receives the answer, offering a larger buffer while the library says the
// answer does not fit (it keeps the answer for the next receive).
int32_t Receive(WyxClient& client, Deadline deadline, std::vector<char>& buffer) {
  buffer.assign(kFirstBufferBytes, 0);
  while (true) {
    const int32_t count = client.SyncRecv(buffer, RemainingMs(deadline));
    if (count != -enums::errors::ERR_NOBUFFER || buffer.size() >= kMaxAnswerBytes) return count;
    buffer.assign(std::min(buffer.size() * 4, kMaxAnswerBytes), 0);
  }
}

// Looks the device up at the numeric `address` and creates the client's
// instance. The library is told not to reconnect behind the exchange's back:
// a connection lost during a one-shot exchange ends it, the next query dials
// anew.
bool Connect(WyxClient& client, const DeviceAddress& address, Deadline deadline,
             DeviceWindow& window) {
  std::shared_ptr<_WyxDeviceId> id = LookUpDevice(client, address, RemainingMs(deadline));
  if (id == nullptr) {
    Unreachable(window, client.GetErrno());
    return false;
  }
  // A step begun after the deadline would still cost a dial and the CPU of
  // its sockets, while every other device of the query winds down too.
  if (Clock::now() >= deadline) {
    Unreachable(window, enums::errors::ERR_NET_TIMEOUT);
    return false;
  }
  if (client.CreateInstanceEx(id, Wyx::TransferType::kDefault, RemainingMs(deadline), nullptr) ==
      nullptr) {
    Unreachable(window, client.GetErrno());
    return false;
  }
  client.AutoReConnectDelaySet(kNoReconnectDelayMs);
  window.device_id = FormatDeviceId(*id);
  return true;
}

}  // namespace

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
  DropDamagedSamples(window);
}

void Exchange(WyxClient& client, int64_t from, int64_t to, Deadline deadline,
              DeviceWindow& window) {
  window.from = from;
  window.to = to;
  const WyxData request{
      .cmdGroup = monitor_client::kMonitorCmdGroup,
      .cmd = monitor_client::kMonitorCmd,
      .payload = monitor_client::BuildWindowRequest(from, to).SerializeAsString()};
  if (Clock::now() >= deadline) return Unreachable(window, enums::errors::ERR_NET_TIMEOUT);
  if (const int sent = client.SyncSend(request, RemainingMs(deadline)); sent < 1) {
    return Unreachable(window, -sent);
  }
  std::vector<char> buffer;
  const int32_t count = Receive(client, deadline, buffer);
  if (count < 0) return ReceiveFailed(window, -count);
  TakeAnswer(std::string_view(buffer.data(), std::min<size_t>(count, buffer.size())), window);
}

DeviceWindow QueryOnce(const DeviceAddress& device, int64_t from, int64_t to,
                       Deadline deadline) {
  const auto started = Clock::now();
  DeviceWindow window;
  window.device = device.Label();
  window.from = from;
  window.to = to;
  const Result<std::string> ipv4 = ResolveIpv4(device.host, deadline);
  if (!ipv4.ok()) {
    Fail(window, QueryOutcome::kUnreachable, ipv4.error());
  } else {
    // A fresh client: its zero-filled identifier record is how a refused
    // lookup shows.
    WyxClient client(WyxClientParam{.connectCallback = [](_WyxDeviceId*, void*, int32_t) {},
                                    .routerEventCallback = nullptr,
                                    .prot = monitor_client::kMonitorProt});
    if (Connect(client, DeviceAddress{*ipv4, device.port}, deadline, window)) {
      Exchange(client, from, to, deadline, window);
    }
  }  // the client's instance, and with it every socket to the device, goes here
  window.duration = Clock::now() - started;
  return window;
}

}  // namespace ovra::monitor
