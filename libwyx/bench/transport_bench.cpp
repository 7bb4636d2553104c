// Measures the stand-in messaging library and device, and prints a table:
//   - one exchange's round trip through the library (p50, p99), beside a raw
//     TCP ping-pong of the same bytes on loopback in the same run (the floor);
//   - the CPU use of monitor-device while it samples at 1 Hz;
//   - the monitoring answers per second that monitor-device serves to two
//     clients at once;
//   - a caller's whole first exchange with monitor-device (the identifier
//     asked, an instance created, one exchange, the instance released), one
//     caller after another: a device whose listener pauses after a connection
//     that ended in its handshake shows it in the tail.
// Usage: wyx_transport_bench [round trips, default 5000] [CPU seconds, default 15]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device_server.h"
#include "libwyx.h"
#include "testing/device_process.h"
#include "testing/free_port_pair.h"
#include "testing/process_info.h"
#include "wire/frame.h"
#include "wire/identity.h"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

// The client's request: 14 bytes of MonitorRequest.
const std::string kRequest("\x08\x01\x10\x88\xe1\xcf\xaa\x06\x18\x80\xe2\xcf\xaa\x06", 14);

struct Percentiles {
  double p50;
  double p99;
};

// Takes a copy because it sorts. It picks an existing sample without interpolating: for 5000
// samples, 0.99 * 4999 = 4949.01 selects index 4949, and 0.50 selects index 2499. The input must
// not be empty, since size() - 1 would wrap around; main checks that first.
Percentiles Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1))]; };
  return {at(0.50), at(0.99)};
}

// A stream socket may deliver a message in pieces, so this loops until all bytes are in. End of
// stream counts as failure, which is how the echo thread learns that the client has closed.
bool ReadFully(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Raw TCP: a client writes a message of the framed request's size, an echo
// thread writes it back.
std::vector<double> TcpPingPong(int round_trips, size_t message_size) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  listen(listener, 1);
  // The port was left at zero, so bind let the kernel choose a free one. This reads the choice
  // back into the address that the client connects to.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  std::thread echo([listener, message_size] {
    const int peer = accept(listener, nullptr, nullptr);
    const int one = 1;
    // Without this, Nagle's algorithm could hold back small writes until earlier data is
    // acknowledged, and the baseline would include that delay.
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    std::string buffer(message_size, '\0');
    // The work is in the condition: read one whole message, write it back, and stop at the first
    // failure.
    while (ReadFully(peer, buffer.data(), message_size) &&
           WriteFully(peer, buffer.data(), message_size)) {
    }
    close(peer);
  });
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  const int one = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  std::string buffer(message_size, 'x');
  std::vector<double> micros;
  for (int i = 0; i < round_trips; ++i) {
    const auto start = Clock::now();
    WriteFully(client, buffer.data(), message_size);
    ReadFully(client, buffer.data(), message_size);
    micros.push_back(Micros(Clock::now() - start).count());
  }
  // The client must close before the join: the echo thread leaves its loop only when its read or
  // write fails, so joining first would wait forever.
  close(client);
  echo.join();
  close(listener);
  return micros;
}

// Retries the id look-up to give a freshly started device time to listen. The pauses add up to at
// most 10 seconds, on top of up to 500 ms per look-up. Once an id is found, the result of the
// creation is final, even when it is null.
WyxHandle Connect(const std::string& address) {
  _WyxDeviceId id{};
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (libwyx_getRemoteWyxDeviceId(address.c_str(), 500, &id) == 0) {
      return libwyx_createInstanceEx(&id, WYX_TRANSFER_DEFAULT, 3000, nullptr, nullptr);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// One exchange; false when it failed.
bool Exchange(WyxHandle handle, uint16_t prot, uint32_t group, uint32_t cmd,
              const std::string& request, std::vector<char>& buffer) {
  if (libwyx_sync_send(handle, prot, group, cmd, request.data(),
                       static_cast<uint32_t>(request.size()), 1000) <= 0) {
    return false;
  }
  // The receive overwrites prot, which is this function's own copy. Zero bytes is a valid empty
  // answer, hence >= here but <= 0 as the failure test for the send.
  return libwyx_sync_recv(handle, &prot, buffer.data(), static_cast<uint32_t>(buffer.size()),
                          1000) >= 0;
}

std::vector<double> LibraryRoundTrips(int round_trips) {
  ovra_device::DeviceServerOptions options;
  options.port = ovra_testing::FreePortPair();
  options.identity.id = libwyx::wire::DerivedDeviceId("bench", options.port);
  const auto echo = [](const ovra_device::ServiceCall& call) {
    return ovra_device::ServiceReply{0, std::string(call.payload)};
  };
  const auto server = ovra_device::DeviceServer::Start(options, echo);
  if (!server.ok()) return {};
  const WyxHandle handle = Connect("127.0.0.1:" + std::to_string(options.port));
  if (handle == nullptr) return {};
  std::vector<char> buffer(10000);
  for (int i = 0; i < 200; ++i) Exchange(handle, 504, 0x301, 5, kRequest, buffer);  // warm up
  std::vector<double> micros;
  for (int i = 0; i < round_trips; ++i) {
    const auto start = Clock::now();
    if (!Exchange(handle, 504, 0x301, 5, kRequest, buffer)) return {};
    micros.push_back(Micros(Clock::now() - start).count());
  }
  libwyx_releaseInstance(handle);
  return micros;
}

// Percent of one CPU over `seconds`.
double DeviceCpuPercent(const ovra_testing::DeviceProcess& device, int seconds) {
  const auto before = ovra_testing::CpuTime(device.pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto used = ovra_testing::CpuTime(device.pid()) - before;
  return 100.0 * std::chrono::duration<double>(used).count() /
         std::chrono::duration<double>(Clock::now() - start).count();
}

// Each client has its own thread and instance, and its period starts only once it is connected.
// Any failure makes the result -1 rather than a rate that looks valid.
double AnswersPerSecond(const std::string& address, int clients, std::chrono::seconds period) {
  std::atomic<long> answers{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      const WyxHandle handle = Connect(address);
      if (handle == nullptr) {
        failed = true;
        return;
      }
      std::vector<char> buffer(10000);
      const auto until = Clock::now() + period;
      while (Clock::now() < until) {
        if (!Exchange(handle, 504, 0x301, 5, kRequest, buffer)) failed = true;
        ++answers;
      }
      libwyx_releaseInstance(handle);
    });
  }
  // The threads use this function's locals by reference, so all must end before the totals are
  // read and the function returns.
  for (std::thread& thread : threads) thread.join();
  if (failed) return -1;
  return static_cast<double>(answers) / static_cast<double>(period.count());
}

// Milliseconds of each of `callers` first exchanges in turn, each on an
// instance of its own; empty when one failed.
std::vector<double> FirstExchanges(const std::string& address, int callers) {
  std::vector<char> buffer(10000);
  std::vector<double> millis;
  for (int i = 0; i < callers; ++i) {
    const auto start = Clock::now();
    const WyxHandle handle = Connect(address);
    if (handle == nullptr) return {};
    const bool answered = Exchange(handle, 504, 0x301, 5, kRequest, buffer);
    libwyx_releaseInstance(handle);
    if (!answered) return {};
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return millis;
}

// Throws std::runtime_error when a process cannot be started.
int Run(int argc, char** argv) {
  const int round_trips = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int cpu_seconds = argc > 2 ? std::atoi(argv[2]) : 15;
  libwyx_init();

  const auto library = LibraryRoundTrips(round_trips);
  const auto tcp = TcpPingPong(round_trips, libwyx::wire::kFrameHeaderSize + kRequest.size());
  if (library.empty() || tcp.empty()) {
    std::fprintf(stderr, "round trips failed\n");
    return 1;
  }
  const Percentiles through_library = Summarise(library);
  const Percentiles raw_tcp = Summarise(tcp);

  const uint16_t port = ovra_testing::FreePortPair();
  const ovra_testing::DeviceProcess device(
      {.program = MONITOR_DEVICE_PATH, .port = port, .args = {"--interval", "1"}});
  const std::string address = "127.0.0.1:" + std::to_string(port);
  // Let it gather samples, so that answers carry a realistic window.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double cpu = DeviceCpuPercent(device, cpu_seconds);
  const double answers = AnswersPerSecond(address, 2, std::chrono::seconds(5));
  constexpr int kCallers = 300;
  const auto first = FirstExchanges(address, kCallers);
  if (first.empty()) {
    std::fprintf(stderr, "a first exchange failed\n");
    return 1;
  }
  const Percentiles first_exchange = Summarise(first);

  std::printf("| measurement | value |\n|---|---|\n");
  std::printf("| exchange round trip through liblibwyx.so, p50 / p99 (%d, 14-byte request) | %.1f us / %.1f us |\n",
              round_trips, through_library.p50, through_library.p99);
  std::printf("| raw TCP ping-pong on loopback, p50 / p99 (same bytes, same run) | %.1f us / %.1f us |\n",
              raw_tcp.p50, raw_tcp.p99);
  std::printf("| monitor-device CPU while sampling at 1 Hz (%d s, idle clients) | %.2f %% of one CPU |\n",
              cpu_seconds, cpu);
  std::printf("| monitoring answers per second, two clients (5 s) | %.0f |\n", answers);
  const auto slow = std::count_if(first.begin(), first.end(), [](double ms) { return ms > 50; });
  std::printf("| a caller's first exchange, p50 / p99 / max; callers over 50 ms (%d in turn) | %.1f ms / %.1f ms / %.1f ms; %ld |\n",
              kCallers, first_exchange.p50, first_exchange.p99,
              *std::max_element(first.begin(), first.end()), static_cast<long>(slow));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
