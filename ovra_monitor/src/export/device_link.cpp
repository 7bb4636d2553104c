#include "export/device_link.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "answer_decoder.h"
#include "core/device_lookup.h"
#include "enums/errors.pb.h"
#include "monitor_protocol.h"
#include "monitor_request.h"

namespace ovra::monitor {
namespace {

using tallix::ovra_service::Wyx;
using tallix::ovra_service::WyxClient;
using tallix::ovra_service::WyxClientParam;
using tallix::ovra_service::WyxData;

// Room for the answer to a minute's window with plenty to spare; a larger
// answer is refused by the library (and reported) rather than grown into.
constexpr size_t kAnswerBytes = 64 * 1024;

void Fail(DeviceWindow& window, QueryOutcome outcome, std::string error) {
  window.outcome = outcome;
  window.error = std::move(error);
}

// The error of a device that could not be asked, as the query tool words it.
std::string NotReachable(int32_t code) {
  return "not reachable (" + monitor_client::ErrorCodeName(code) + ")";
}

// Codes of an exchange whose answer never came: the connection is suspect.
bool IsLostExchange(int32_t code) {
  return (code >= enums::errors::ERR_NET_FAILED && code <= enums::errors::ERR_NET_INVALIDADDR) ||
         code == enums::errors::ERR_INVALID_SEQUENCE;
}

// The sample of a list with the latest time (the last of equal times).
template <typename Sample, typename List, typename Make>
std::vector<Sample> NewestOf(const List& list, Make make) {
  const auto newest = std::max_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.timestamp() <= b.timestamp();
  });
  if (newest == list.end()) return {};
  return {make(*newest)};
}

void TakeNewest(const monitor_virt::MonitorResponse& response, DeviceWindow& window) {
  window.cpu = NewestOf<CpuSample>(response.cpuusage(), [](const auto& s) {
    return CpuSample{static_cast<int64_t>(s.timestamp()), s.cpu_used(), s.cpu_count()};
  });
  window.memory = NewestOf<UsageSample>(response.memoryusage(), [](const auto& s) {
    return UsageSample{static_cast<int64_t>(s.timestamp()), s.used(), s.total()};
  });
  window.disk = NewestOf<UsageSample>(response.diskusage(), [](const auto& s) {
    return UsageSample{static_cast<int64_t>(s.timestamp()), s.allocation(), s.capacity()};
  });
}

}  // namespace

DeviceLink::DeviceLink(DeviceAddress device) : device_(std::move(device)), answer_(kAnswerBytes) {}

int DeviceLink::RemainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 1, INT32_MAX));
}

DeviceWindow DeviceLink::Query(int64_t from, int64_t to, std::chrono::milliseconds timeout) {
  const auto started = Clock::now();
  DeviceWindow window;
  window.device = device_.Label();
  window.from = from;
  window.to = to;
  if (client_ != nullptr || Connect(started + timeout, window)) Exchange(started + timeout, window);
  window.duration = Clock::now() - started;
  return window;
}

bool DeviceLink::Connect(Clock::time_point deadline, DeviceWindow& window) {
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
    Fail(window, QueryOutcome::kUnreachable, NotReachable(client->GetErrno()));
    return false;
  }
  client_ = std::move(client);
  return true;
}

void DeviceLink::Exchange(Clock::time_point deadline, DeviceWindow& window) {
  const WyxData request{
      .cmdGroup = monitor_client::kMonitorCmdGroup,
      .cmd = monitor_client::kMonitorCmd,
      .payload = monitor_client::BuildWindowRequest(window.from, window.to).SerializeAsString()};
  if (const int sent = client_->SyncSend(request, RemainingMs(deadline)); sent < 1) {
    client_.reset();
    return Fail(window, QueryOutcome::kUnreachable, NotReachable(-sent));
  }
  const int32_t count = client_->SyncRecv(answer_, RemainingMs(deadline));
  if (count < 0) {
    if (IsLostExchange(-count)) {
      client_.reset();
      return Fail(window, QueryOutcome::kUnreachable, NotReachable(-count));
    }
    return Fail(window, QueryOutcome::kRefused, monitor_client::ErrorCodeName(-count));
  }
  const std::string_view answer(answer_.data(), std::min<size_t>(count, answer_.size()));
  const monitor_client::DecodedAnswer decoded = monitor_client::DecodeAnswer(answer);
  if (!decoded.complete) {
    // Nothing of a damaged answer is shown, not even what decoded before the fault.
    return Fail(window, QueryOutcome::kMalformed,
                "malformed answer (" + std::to_string(decoded.kept_bytes) + " of " +
                    std::to_string(answer.size()) + " bytes kept)");
  }
  if (decoded.response.error_code() != 0) {
    return Fail(window, QueryOutcome::kRefused,
                monitor_client::ErrorCodeName(decoded.response.error_code()));
  }
  TakeNewest(decoded.response, window);
}

}  // namespace ovra::monitor
