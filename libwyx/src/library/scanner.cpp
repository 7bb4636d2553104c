/*
 * Runs a thread that probes a list of loopback ports, asks whatever answers for its identity and
 * passes new devices to the registered callback. Start gives each scan its own Run, shared with
 * its thread; Loop alternates Sweep and a pause until that Run's stop flag is set. Stop drops the
 * Scanner's reference to the Run, so the next scan begins with a fresh flag and an empty set of
 * reported devices. `mu_` guards the registration, the current Run and the thread handle, and is
 * not held while the callback runs.
 */
#include "library/scanner.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "library/connection.h"
#include "library/deadline.h"
#include "library/device_directory.h"
#include "library/endpoint.h"
#include "library/identify.h"
#include "library/reachability.h"
#include "library/records.h"
#include "library/request_context.h"
#include "wire/error_codes.h"

namespace libwyx {
namespace {

constexpr size_t kMaxScanPorts = 256;
constexpr size_t kDefaultScanPorts = 16;
constexpr int32_t kConnectWindowMs = 300;
// Added to the connect window, not used alone: both deadlines are created as the sweep starts, so
// answers are awaited until 300 + 500 = 800 ms.
constexpr int32_t kIdentifyTimeoutMs = 500;
constexpr auto kSweepInterval = std::chrono::seconds(1);

// The whole text must be one number: an empty item, a blank, a trailing character or a value too
// large for long gives nothing.
std::optional<long> ParseNumber(std::string_view text) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::vector<uint16_t> ScanPorts() {
  if (const char* text = std::getenv("LIBWYX_SCAN_PORTS")) {
    if (auto ports = ParseScanPorts(text)) return *ports;
  }
  std::vector<uint16_t> ports;
  for (long port = DefaultPort();
       ports.size() < kDefaultScanPorts && IsUsablePort(port); ++port) {
    ports.push_back(static_cast<uint16_t>(port));
  }
  return ports;
}

}  // namespace

std::optional<std::vector<uint16_t>> ParseScanPorts(std::string_view text) {
  std::vector<uint16_t> ports;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t dash = item.find('-');
    const auto first = ParseNumber(item.substr(0, dash));
    const auto last =
        dash == std::string_view::npos ? first : ParseNumber(item.substr(dash + 1));
    // Testing the order first keeps the difference from going negative, and counting before adding
    // rejects a huge range before it fills the list. "6000,6002,7000-7010" adds 1, 1 and 11 ports,
    // 13 in all.
    if (!first || !last || !IsUsablePort(*first) || !IsUsablePort(*last) || *first > *last ||
        ports.size() + static_cast<size_t>(*last - *first + 1) > kMaxScanPorts) {
      return std::nullopt;
    }
    // A long can step past 65535; a uint16_t would wrap to 0 and never leave a range that ends
    // there.
    for (long port = *first; port <= *last; ++port) ports.push_back(static_cast<uint16_t>(port));
  }
  if (ports.empty()) return std::nullopt;
  return ports;
}

Scanner& Scanner::Get() {
  // Never destroyed: the scan thread may run until the process ends.
  static Scanner* const scanner = new Scanner;
  return *scanner;
}

int32_t Scanner::Register(ScanEventCallback callback, void* context) {
  if (callback == nullptr) return wire::kErrParameter;
  std::lock_guard<std::mutex> lock(mu_);
  callback_ = callback;
  context_ = context;
  return wire::kErrOk;
}

int32_t Scanner::Start() {
  std::lock_guard<std::mutex> lock(mu_);
  if (callback_ == nullptr) return wire::kErrNotInitialized;
  if (run_) return wire::kErrOk;
  if (thread_.joinable()) {  // a sweep that its own callback stopped
    if (std::this_thread::get_id() == thread_.get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  run_ = std::make_shared<Run>();
  thread_ = std::thread(&Scanner::Loop, this, run_, ScanPorts());
  return wire::kErrOk;
}

int32_t Scanner::Stop() {
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!run_) return wire::kErrOk;
    // Set under `mu_`, so Loop cannot find the flag clear and then miss the notification before it
    // sleeps.
    run_->stop = true;
    run_.reset();
    // A callback's Stop runs on the scan thread, which cannot join itself, so the handle stays for
    // the next Start. Any other caller joins after releasing `mu_`, which Loop and Report still
    // need.
    if (std::this_thread::get_id() != thread_.get_id()) finished = std::move(thread_);
  }
  wake_.notify_all();
  if (finished.joinable()) finished.join();
  return wire::kErrOk;
}

void Scanner::Loop(const std::shared_ptr<Run>& run, std::vector<uint16_t> ports) {
  while (!run->stop) {
    Sweep(*run, ports);
    std::unique_lock<std::mutex> lock(mu_);
    wake_.wait_for(lock, kSweepInterval, [&run] { return run->stop.load(); });
  }
}

void Scanner::Sweep(Run& run, const std::vector<uint16_t>& ports) {
  // Dial every port that takes a connection at once and give them one window
  // to answer: ports without a device cost no more than the window together,
  // and refusing ones (most of them) no nng socket at all.
  const Deadline window(kConnectWindowMs);
  // One time-out for all answers too: silent listeners on several ports
  // then cost a sweep (and a StopScan waiting for it) no more than one.
  const Deadline answers(kConnectWindowMs + kIdentifyTimeoutMs);
  std::vector<std::pair<Endpoint, std::unique_ptr<Connection>>> probes;
  for (uint16_t port : ports) {
    if (run.stop) return;
    Endpoint endpoint{"127.0.0.1", port};
    if (ProbeReachable(endpoint, window) != wire::kErrOk) continue;
    std::unique_ptr<Connection> connection;
    if (Connection::Open(Connection::Role::kIdentity, endpoint.RequestUrl(),
                         Connection::kNoRedialMs, &connection) == wire::kErrOk) {
      probes.emplace_back(std::move(endpoint), std::move(connection));
    }
  }
  for (auto& [endpoint, connection] : probes) {
    if (run.stop) return;
    if (!connection->WaitConnected(window)) continue;
    // Destroyed at the end of each iteration, while `probes` still holds the connection: a context
    // has to go before its socket.
    std::unique_ptr<RequestContext> context;
    if (RequestContext::Open(connection->socket(), &context) != wire::kErrOk) continue;
    wire::Identity identity;
    if (AskIdentity(*context, 1, answers, &identity) != wire::kErrOk) {
      continue;
    }
    DeviceDirectory::Get().Learn(identity.id, endpoint);
    // The key is the identifier with the port, so one identifier on two ports is reported twice.
    // The flag is read again because Stop may have come while the answer was awaited.
    if (run.reported.emplace(identity.id, endpoint.port).second && !run.stop) {
      Report(MakeDevice(identity, endpoint));
    }
  }
}

void Scanner::Report(const _WyxDevice& device) {
  ScanEventCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> lock(mu_);
    callback = callback_;
    context = context_;
  }
  // Called without `mu_`, so the callback may itself call Register, Start or Stop.
  callback(device, context);
}

}  // namespace libwyx
