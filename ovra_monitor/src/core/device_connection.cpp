#include "core/device_connection.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/device_dial.h"
#include "enums/errors.pb.h"
#include "monitor_protocol/answer_decoder.h"
#include "monitor_protocol/error_names.h"
#include "monitor_protocol/monitor_request.h"
#include "monitor_protocol/routes.h"
#include "monitor_protocol/sample_checks.h"
#include "monitor_protocol/samples.h"

namespace ovra::monitor {
namespace {

using Clock = std::chrono::steady_clock;
using monitor_protocol::ErrorCodeName;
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
  Fail(window, QueryOutcome::kUnreachable, NotReachable(code));
}

// A receive that came back with `code` negated: the network's codes mean the
// answer never came, any other is the device's (or library's) refusal.
void ReceiveFailed(DeviceWindow& window, int32_t code) {
  if ((code >= enums::errors::ERR_NET_FAILED && code <= enums::errors::ERR_NET_INVALIDADDR) ||
      code == enums::errors::ERR_INVALID_SEQUENCE) {
    Unreachable(window, code);
  } else {
    Fail(window, QueryOutcome::kRefused, ErrorCodeName(code));
  }
}

// Samples were dropped: the window is at least kMalformed, and its error
// says how many and why, after any error it already had.
void NoteDamage(const monitor_protocol::SampleDamage& damage, DeviceWindow& window) {
  if (damage.Total() == 0) return;
  window.outcome = std::max(window.outcome, QueryOutcome::kMalformed);
  window.error = window.error.empty() ? damage.Describe() : window.error + "; " + damage.Describe();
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

void TakeAnswer(std::string_view answer, DeviceWindow& window) {
  const monitor_protocol::DecodedAnswer decoded = monitor_protocol::DecodeAnswer(answer);
  monitor_protocol::SampleLists samples = monitor_protocol::SamplesOf(decoded.response);
  const monitor_protocol::SampleDamage damage = monitor_protocol::DropDamagedSamples(
      monitor_protocol::TimesForWindow(window.from, window.to), samples);
  window.cpu = std::move(samples.cpu);
  window.memory = std::move(samples.memory);
  window.disk = std::move(samples.disk);
  if (!decoded.complete) {
    Fail(window, QueryOutcome::kMalformed,
         "malformed answer (" + std::to_string(decoded.kept_bytes) + " of " +
             std::to_string(answer.size()) + " bytes kept)");
  } else if (decoded.response.error_code() != 0) {
    Fail(window, QueryOutcome::kRefused, ErrorCodeName(decoded.response.error_code()));
  }
  NoteDamage(damage, window);
}

void Exchange(WyxClient& client, int64_t from, int64_t to, Deadline deadline,
              DeviceWindow& window) {
  window.from = from;
  window.to = to;
  const WyxData request{
      .cmdGroup = monitor_protocol::kMonitorCmdGroup,
      .cmd = monitor_protocol::kMonitorCmd,
      .payload = monitor_protocol::BuildWindowRequest(from, to).SerializeAsString()};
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
  {
    // A fresh client, as dialling asks (core/device_dial.h).
    WyxClient client(WyxClientParam{.connectCallback = [](_WyxDeviceId*, void*, int32_t) {},
                                    .routerEventCallback = nullptr,
                                    .prot = monitor_protocol::kMonitorProt});
    const Result<std::string> id = DialDevice(client, device, deadline, nullptr);
    if (!id.ok()) {
      Fail(window, QueryOutcome::kUnreachable, id.error());
    } else {
      // The library is told not to reconnect behind the exchange's back: a
      // connection lost during a one-shot exchange ends it, the next query
      // dials anew.
      client.AutoReConnectDelaySet(kNoReconnectDelayMs);
      window.device_id = *id;
      Exchange(client, from, to, deadline, window);
    }
  }  // the client's instance, and with it every socket to the device, goes here
  window.duration = Clock::now() - started;
  return window;
}

}  // namespace ovra::monitor
