// Times the monitor query client against the stand-in device and sets it
// beside the transport's floor, in one run:
//   - the client's whole run in this process, without the two-second pause;
//   - one exchange straight over nng, with and without opening the socket;
//   - the program as a process: wall time less the pause, the time from its
//     start to its first call into the messaging library, and its peak
//     resident memory.
// Usage: monitor_client_bench [in-process runs = 50] [process runs = 5]
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "monitor_protocol/monitor_request.h"
#include "monitor_query.h"
#include "nng_exchange.h"
#include "testing/child_process.h"
#include "testing/device_process.h"
#include "testing/free_port_pair.h"
#include "timestamp.h"
#include "wire/ports.h"

namespace monitor_client::bench {
namespace {

using ovra_testing::ChildProcess;
using Clock = ChildProcess::Clock;
using namespace std::chrono_literals;

// Must equal the pause of the client program, where PauseBeforeExit sleeps two seconds. If only
// one of them changes, the process wall-time row is off by the difference.
constexpr auto kPause = 2s;

struct Row {
  std::string name;
  std::string unit;
  std::vector<double> values;
};

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

void PrintTable(const std::vector<Row>& rows) {
  fmt::print("{:<52} {:>6} {:>10} {:>10} {:>10} {:>4}\n", "measurement", "unit", "min",
             "median", "p90", "n");
  for (const Row& row : rows) {
    fmt::print("{:<52} {:>6} {:>10.1f} {:>10.1f} {:>10.1f} {:>4}\n", row.name, row.unit,
               Percentile(row.values, 0.0), Percentile(row.values, 0.5),
               Percentile(row.values, 0.9), row.values.size());
  }
}

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Runs `action` `runs` times and returns each run's time in microseconds.
std::vector<double> Time(int runs, const std::function<void()>& action) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    action();
    // The clock is read before push_back runs, so growth of the vector is not timed.
    times.push_back(Micros(Clock::now() - start));
  }
  return times;
}

// Stands in for PauseBeforeExit, so the in-process row needs no subtraction.
void NoPause() {}

// The device on `port`, once it holds a few samples of each kind, so that
// the answers have their usual size.
std::unique_ptr<ovra_testing::DeviceProcess> StartDevice(uint16_t port) {
  auto device = std::make_unique<ovra_testing::DeviceProcess>(ovra_testing::DeviceProcess::Setup{
      .program = MONITOR_DEVICE_PATH, .port = port, .args = {"--interval", "1"}});
  std::this_thread::sleep_for(3s);  // three samplings at its pace
  return device;
}

long long ReadNanos(const std::string& path) {
  std::ifstream in(path);
  long long nanos = 0;
  // A missing, empty or non-numeric file throws here; returning 0 would become a hugely negative
  // start-up time.
  if (!(in >> nanos)) throw std::runtime_error("the first-call probe wrote nothing");
  return nanos;
}

int Main(int in_process_runs, int process_runs) {
  const uint16_t port = ovra_testing::FreePortPair();
  const auto device = StartDevice(port);
  // RunMonitorQuery has no port parameter, so the port goes through the environment, and before
  // the first in-process run.
  setenv("LIBWYX_PORT", std::to_string(port).c_str(), 1);
  const std::string url = libwyx::wire::TcpUrl("127.0.0.1", port);
  // Built once, outside the timed code, so the nng rows leave out building and serializing, which
  // the client row includes.
  const std::vector<char> request_bytes =
      monitor_protocol::SerializeMonitorRequest(
          monitor_protocol::BuildMonitorRequest(getCurrentTimestamp));
  const std::string request(request_bytes.begin(), request_bytes.end());

  std::vector<Row> rows;
  size_t answer_size = 0;
  {
    NngRequester requester(url);
    answer_size = requester.Exchange(request).size();
  }

  std::ostringstream out;
  rows.push_back({"client run in process, no pause", "us", Time(in_process_runs, [&] {
                    // All runs share the stream; without this reset a sample line from an earlier
                    // run would satisfy the check below.
                    out.str("");
                    // The status alone is not enough: RunMonitorQuery also returns kExitOk after a
                    // refused receive, when only the separator is printed. A CPU line shows that
                    // samples came back.
                    if (RunMonitorQuery([](_WyxDeviceId*, void*, int32_t) {},
                                        [](uint16_t, const char*, uint32_t, void*) {}, out,
                                        getCurrentTimestamp, NoPause) != kExitOk ||
                        out.str().find("cpu == ") == std::string::npos) {
                      throw std::runtime_error("the client run failed:\n" + out.str());
                    }
                  })});
  rows.push_back({"nng floor: dial, one exchange, close", "us", Time(in_process_runs, [&] {
                    // Constructed inside the timed action, so each run pays for the dial and the
                    // close; the next row dials once, before timing starts.
                    NngRequester requester(url);
                    requester.Exchange(request);
                  })});
  {
    NngRequester requester(url);
    rows.push_back({"nng floor: one exchange on an open socket", "us",
                    Time(in_process_runs, [&] { requester.Exchange(request); })});
  }

  Row wall{"monitor-client process, wall time less the pause", "ms", {}};
  Row startup{"monitor-client start-up before the first library call", "ms", {}};
  Row rss{"monitor-client peak resident memory", "KiB", {}};
  const std::string probe_file =
      "/tmp/monitor_client_bench_probe." + std::to_string(getpid());
  for (int i = 0; i < process_runs; ++i) {
    // The probe is preloaded in every process run, so the wall time and peak memory include its
    // cost too.
    ChildProcess client({MONITOR_CLIENT_PATH},
                        {"LIBWYX_PORT=" + std::to_string(port),
                         "LD_PRELOAD=" FIRST_CALL_PROBE_PATH,
                         "FIRST_CALL_PROBE_FILE=" + probe_file});
    // Wait yields no status on a timeout or an abnormal exit, which also compares unequal to
    // kExitOk and throws. The times and memory read below are valid only after it has returned.
    if (client.Wait(Clock::now() + 30s) != kExitOk) {
      throw std::runtime_error("monitor-client failed:\n" + client.output());
    }
    // Nanoseconds since the epoch of ChildProcess::Clock; the subtraction below needs the probe's
    // reading to be on that same clock.
    const double start_nanos = static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            client.start_time().time_since_epoch())
            .count());
    // Converted from microseconds to milliseconds: a lifetime of 2012.5 ms leaves 12.5.
    wall.values.push_back(Micros(client.exit_time() - client.start_time() - kPause) / 1000.0);
    startup.values.push_back((static_cast<double>(ReadNanos(probe_file)) - start_nanos) / 1e6);
    rss.values.push_back(static_cast<double>(client.max_rss_kib()));
  }
  std::remove(probe_file.c_str());
  rows.push_back(wall);
  rows.push_back(startup);
  rows.push_back(rss);

  fmt::print("answer: {} bytes of MonitorResponse from the stand-in device\n", answer_size);
  PrintTable(rows);
  return 0;
}

}  // namespace
}  // namespace monitor_client::bench

int main(int argc, char** argv) {
  const int in_process_runs = argc > 1 ? std::atoi(argv[1]) : 50;
  const int process_runs = argc > 2 ? std::atoi(argv[2]) : 5;
  // atoi turns non-numeric text into 0, so that is rejected here as well.
  if (in_process_runs < 1 || process_runs < 1) {
    std::fprintf(stderr, "usage: %s [in-process runs] [process runs]\n", argv[0]);
    return 2;
  }
  // Catching here makes the stack unwind, so Main's device handle is destroyed on failure too.
  try {
    return monitor_client::bench::Main(in_process_runs, process_runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "monitor_client_bench: %s\n", e.what());
    return 1;
  }
}
