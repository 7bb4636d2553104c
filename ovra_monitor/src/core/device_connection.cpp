#include "core/device_connection.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "answer_decoder.h"
#include "core/device_lookup.h"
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

// What is left of the time until `deadline`, in the library's milliseconds:
// at least 1, as 0 would not wait at all and a negative time-out would wait
// without limit.
int RemainingMs(Deadline deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 1, INT32_MAX));
}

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
int32_t Receive(WyxClient& client, Deadline deadline, std::vector<char>& buffer) {
  buffer.assign(kFirstBufferBytes, 0);
  while (true) {
    const int32_t count = client.SyncRecv(buffer, RemainingMs(deadline));
    if (count != -enums::errors::ERR_NOBUFFER || buffer.size() >= kMaxAnswerBytes) return count;
    buffer.assign(std::min(buffer.size() * 4, kMaxAnswerBytes), 0);
  }
}

}  // namespace

void Exchange(WyxClient& client, int64_t from, int64_t to, Deadline deadline,
              DeviceWindow& window) {
  window.from = from;
  window.to = to;
  const WyxData request{
      .cmdGroup = monitor_client::kMonitorCmdGroup,
      .cmd = monitor_client::kMonitorCmd,
      .payload = monitor_client::BuildWindowRequest(from, to).SerializeAsString()};
  if (const int sent = client.SyncSend(request, RemainingMs(deadline)); sent < 1) {
    return Unreachable(window, -sent);
  }
  std::vector<char> buffer;
  const int32_t count = Receive(client, deadline, buffer);
  if (count < 0) return ReceiveFailed(window, -count);
  TakeAnswer(std::string_view(buffer.data(), std::min<size_t>(count, buffer.size())), window);
}

DeviceConnection::DeviceConnection(DeviceAddress device) : device_(std::move(device)) {}

DeviceWindow DeviceConnection::Query(int64_t from, int64_t to,
                                     std::chrono::milliseconds timeout) {
  const auto started = Clock::now();
  const Deadline deadline = started + timeout;
  DeviceWindow window;
  window.device = device_.Label();
  window.from = from;
  window.to = to;
  if (client_ != nullptr || Connect(deadline, window)) {
    Exchange(*client_, from, to, deadline, window);
    if (window.outcome == QueryOutcome::kUnreachable) client_.reset();
  }
  window.duration = Clock::now() - started;
  return window;
}

bool DeviceConnection::Connect(Deadline deadline, DeviceWindow& window) {
  // A fresh client: its zero-filled identifier record is how a refused
  // lookup shows.
  auto client = std::make_unique<WyxClient>(
      WyxClientParam{.connectCallback = [](_WyxDeviceId*, void*, int32_t) {},
                     .routerEventCallback = nullptr,
                     .prot = monitor_client::kMonitorProt});
  std::shared_ptr<_WyxDeviceId> id = LookUpDevice(*client, device_, RemainingMs(deadline));
  if (id == nullptr ||
      client->CreateInstanceEx(id, Wyx::TransferType::kDefault, RemainingMs(deadline), nullptr) ==
          nullptr) {
    Unreachable(window, client->GetErrno());
    return false;
  }
  device_id_ = FormatDeviceId(*id);
  client_ = std::move(client);
  return true;
}

}  // namespace ovra::monitor
