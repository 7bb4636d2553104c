#include "core/device_connection.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/saturating_time.h"
#include "core/device_dial.h"
#include "core/window_answers.h"
#include "core/window_pieces.h"
#include "enums/errors.pb.h"
#include "monitor_protocol/error_names.h"
#include "monitor_protocol/monitor_request.h"
#include "monitor_protocol/routes.h"
#include "monitor_protocol/sample_checks.h"

namespace ovra::monitor {
namespace {

using Clock = std::chrono::steady_clock;
using monitor_protocol::ErrorCodeName;
using tallix::ovra_service::WyxClient;
using tallix::ovra_service::WyxClientParam;
using tallix::ovra_service::WyxData;

// The first receive buffer: room for what a device is known to send at once
// (kDeviceAnswerBytes). A query holds it while it waits, and a fleet has
// hundreds waiting at once: a buffer four times larger made the exporter's
// peak while dialling 1000 devices some 10 MiB larger (export bench). A
// larger answer costs one more receive, as the library keeps it.
constexpr size_t kFirstBufferBytes = 16 * 1024;
// The most an answer may take: some 25 times what a device is known to send
// at once, below the library's own limit on a message (1 MiB for the
// stand-in library, whose decoding would take many times that), so that no
// device makes a query hold much.
constexpr size_t kMaxAnswerBytes = 256 * 1024;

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
  if (code == enums::errors::ERR_NET_NOTCONNECTED) {
    // The request went out on a connection that was lost before its answer
    // came: the library drops a connection that announces a message past its
    // limit, before it takes the message's bytes.
    Fail(window, QueryOutcome::kUnreachable,
         "connection lost while waiting for the answer: the device closed it, or its answer "
         "was over the messaging library's limit on a message (" +
             ErrorCodeName(code) + ")");
  } else if ((code >= enums::errors::ERR_NET_FAILED &&
              code <= enums::errors::ERR_NET_INVALIDADDR) ||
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
  // A buffer grown for an earlier piece stays: the next answer is likely
  // as large.
  buffer.resize(std::max(buffer.size(), kFirstBufferBytes));
  while (true) {
    const int32_t count = client.SyncRecv(buffer, RemainingMs(deadline));
    if (count != -enums::errors::ERR_NOBUFFER || buffer.size() >= kMaxAnswerBytes) return count;
    buffer.assign(std::min(buffer.size() * 4, kMaxAnswerBytes), 0);
  }
}

// Whatever a device sends, a query keeps at most this many samples of it
// (about 12 days of 1-second samplings, some 75 MB), and no more than twice
// what a device sampling every second has in the window: a device samples
// once a second at most, so only a lying one reaches that.
constexpr size_t kMaxHeldSamples = size_t{3} << 20;
constexpr size_t kHeldSamplesPerSecond = 2 * 3;  // of the three kinds together

// The most samples a query of [from, to] keeps.
size_t MaxHeldSamples(int64_t from, int64_t to) {
  const monitor_protocol::SampleTimes times = monitor_protocol::TimesForWindow(from, to);
  const auto seconds =
      static_cast<uint64_t>(SaturatingSub(times.latest, times.earliest)) + 1;
  if (seconds >= kMaxHeldSamples / kHeldSamplesPerSecond) return kMaxHeldSamples;
  return static_cast<size_t>(seconds) * kHeldSamplesPerSecond;
}

// Asks for `piece` and waits for the answer until `deadline`; nullopt, with
// the window's outcome and error set, when it never came.
std::optional<std::string_view> AskPiece(WyxClient& client, const Piece& piece,
                                         Deadline deadline, std::vector<char>& buffer,
                                         DeviceWindow& window) {
  const WyxData request{
      .cmdGroup = monitor_protocol::kMonitorCmdGroup,
      .cmd = monitor_protocol::kMonitorCmd,
      .payload = monitor_protocol::BuildWindowRequest(piece.from, piece.to).SerializeAsString()};
  if (Clock::now() >= deadline) {
    Unreachable(window, enums::errors::ERR_NET_TIMEOUT);
    return std::nullopt;
  }
  if (const int sent = client.SyncSend(request, RemainingMs(deadline)); sent < 1) {
    Unreachable(window, -sent);
    return std::nullopt;
  }
  const int32_t count = Receive(client, deadline, buffer);
  if (count == -enums::errors::ERR_NOBUFFER) {
    Fail(window, QueryOutcome::kMalformed,
         "answer larger than " + std::to_string(kMaxAnswerBytes) + " bytes");
    return std::nullopt;
  }
  if (count < 0) {
    ReceiveFailed(window, -count);
    return std::nullopt;
  }
  return std::string_view(buffer.data(), std::min<size_t>(count, buffer.size()));
}

// The bytes of an answer of `bytes` that carry the piece's own samples, in
// proportion to their number: a device that sends samples of other pieces
// as well must not make the pieces short.
size_t OwnBytes(size_t bytes, const InPiece& in, const monitor_protocol::SampleLists& samples) {
  const size_t all = samples.cpu.size() + samples.memory.size() + samples.disk.size();
  return all == 0 ? bytes : bytes / all * in.samples + bytes % all * in.samples / all;
}

// Asks `walk`'s pieces in turn until the window is covered or a piece fails,
// keeping their samples in `window` and counting what was dropped.
void AskPieces(WyxClient& client, Deadline deadline, PieceWalk& walk,
               monitor_protocol::SampleDamage& damage, DeviceWindow& window) {
  std::vector<char> buffer;
  const size_t max_held = MaxHeldSamples(window.from, window.to);
  while (const std::optional<Piece> piece = walk.Next()) {
    const std::optional<std::string_view> answer =
        AskPiece(client, *piece, deadline, buffer, window);
    if (!answer) return;
    TakenAnswer taken = ReadAnswer(*answer, window.from, window.to);
    AddDamage(taken.damage, damage);
    const InPiece in = SamplesInPiece(*piece, taken.samples, window);
    const Piece covered =
        walk.Answered(answer->size(), OwnBytes(answer->size(), in, taken.samples), in.oldest);
    KeepCovered(covered, taken.samples, window);
    if (taken.outcome != QueryOutcome::kOk) {
      return Fail(window, taken.outcome, std::move(taken.error));
    }
    if (HeldSamples(window) > max_held) {
      return Fail(window, QueryOutcome::kMalformed,
                  "more than " + std::to_string(max_held) + " samples: kept the newest");
    }
  }
}

}  // namespace

void TakeAnswer(std::string_view answer, DeviceWindow& window) {
  TakenAnswer taken = ReadAnswer(answer, window.from, window.to);
  window.cpu = std::move(taken.samples.cpu);
  window.memory = std::move(taken.samples.memory);
  window.disk = std::move(taken.samples.disk);
  if (taken.outcome != QueryOutcome::kOk) Fail(window, taken.outcome, std::move(taken.error));
  NoteDamage(taken.damage, window);
}

void Exchange(WyxClient& client, int64_t from, int64_t to, Deadline deadline,
              DeviceWindow& window) {
  window.from = from;
  window.to = to;
  window.cpu.clear();
  window.memory.clear();
  window.disk.clear();
  window.held_from.reset();
  // A window asked again (over a connection dialled anew) tells this answer.
  window.outcome = QueryOutcome::kOk;
  window.error.clear();
  PieceWalk walk(from, to);
  monitor_protocol::SampleDamage damage;
  AskPieces(client, deadline, walk, damage, window);
  FinishWindow(!walk.Next(), window);
  NoteDamage(damage, window);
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
