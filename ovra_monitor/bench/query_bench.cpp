// Process wall time and peak memory of `ovra-monitor query --last 10m` for
// one device and for ten devices at once, side by side in one run, against
// stand-in devices on 127.0.0.2, 127.0.0.3, ... Ten devices at once should
// take about one device's round trip plus start-up, not ten.
// Usage: ovra_monitor_query_bench [runs = 15]
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process.h"
#include "testing/device_process.h"
#include "testing/free_port_pair.h"

namespace {

using ovra_testing::ChildProcess;
using Clock = ChildProcess::Clock;
using namespace std::chrono_literals;

constexpr int kDevices = 10;

struct Row {
  std::string name;
  std::vector<double> wall_ms;
  std::vector<double> rss_kib;
};

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// One query run as a process; false when it did not succeed.
bool RunQuery(const std::vector<std::string>& addresses, Row& row) {
  std::vector<std::string> args = {OVRA_MONITOR_PATH, "query", "--last", "10m", "--format", "json"};
  for (const std::string& address : addresses) {
    args.push_back("--device");
    args.push_back(address);
  }
  ChildProcess query(args, {}, ChildProcess::Output::kDiscard);
  if (query.Wait(Clock::now() + 30s) != 0) return false;
  row.wall_ms.push_back(
      std::chrono::duration<double, std::milli>(query.exit_time() - query.start_time()).count());
  row.rss_kib.push_back(static_cast<double>(query.max_rss_kib()));
  return true;
}

// Throws std::runtime_error when a process cannot be started.
int Run(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::vector<std::unique_ptr<ovra_testing::DeviceProcess>> devices;
  std::vector<std::string> addresses;
  for (int i = 0; i < kDevices; ++i) {
    const std::string host = "127.0.0." + std::to_string(2 + i);
    const uint16_t port = ovra_testing::FreePortPair();
    devices.push_back(std::make_unique<ovra_testing::DeviceProcess>(ovra_testing::DeviceProcess::Setup{
        .program = MONITOR_DEVICE_PATH, .port = port, .args = {"--bind", host, "--interval", "1"}}));
    addresses.push_back(host + ":" + std::to_string(port));
  }
  // Every device holding a few samples: three samplings at their pace.
  std::this_thread::sleep_for(3s);

  Row one{"query --last 10m, 1 device", {}, {}};
  Row ten{fmt::format("query --last 10m, {} devices at once", kDevices), {}, {}};
  // Taking turns, so that a slow moment of the machine falls on both.
  for (int run = 0; run < runs; ++run) {
    if (!RunQuery({addresses.front()}, one) || !RunQuery(addresses, ten)) {
      fmt::print(stderr, "a query failed\n");
      return 1;
    }
  }
  fmt::print("{:<40} {:>9} {:>9} {:>9} {:>14} {:>4}\n", "process", "min ms", "median ms",
             "p90 ms", "peak RSS KiB", "n");
  for (const Row* row : {&one, &ten}) {
    fmt::print("{:<40} {:>9.1f} {:>9.1f} {:>9.1f} {:>14.0f} {:>4}\n", row->name,
               Percentile(row->wall_ms, 0), Percentile(row->wall_ms, 0.5),
               Percentile(row->wall_ms, 0.9), Percentile(row->rss_kib, 0.5), row->wall_ms.size());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    fmt::print(stderr, "{}\n", e.what());
    return 1;
  }
}
