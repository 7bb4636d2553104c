// The exporter beside hostile devices: three devices whose every answer
// holds 128 KiB, 1 MiB (the most the stand-in messaging library carries) or
// 16 MiB of samples inside the window, each under four clients on each of /,
// /api/devices, /metrics and /probe at once, and the 128 KiB and 1 MiB
// devices, each answering 64 requests at once, under a hundred /probe
// clients; beside it, the reference of three stand-in devices under four
// clients on each path. Resident memory at its peak and once idle,
// beside each path's request time and the largest /api/devices answer.
//   build/plain/ovra_monitor/bench/export_hostile_devices_bench [seconds per row]

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/probe_handler.h"
#include "export_test_support.h"

namespace ovra::monitor::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClientsPerPath = 4;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

struct PathFigures {
  std::vector<double> ms;
  size_t failed = 0;
  size_t largest_bytes = 0;
};

struct Row {
  std::string what;
  double peak_mib = 0, idle_mib = 0;
  std::map<std::string, PathFigures> paths;
};

const std::vector<std::string> kPaths = {"/", "/api/devices", "/metrics", "/probe"};

// `probe_clients` /probe clients take the devices in turn; each device
// answers `device_workers` requests at once.
Row Measure(const std::string& what, size_t answer_bytes, int probe_clients, int device_workers,
            std::chrono::seconds length) {
  TempFolder folder;
  std::vector<std::unique_ptr<FloodingDevice>> floods;
  std::vector<std::unique_ptr<StandInDevice>> quiet;
  std::vector<std::string> labels, arguments;
  for (const std::string& host : LoopbackHosts(3)) {
    if (answer_bytes == 0) {
      quiet.push_back(std::make_unique<StandInDevice>(folder, host));
      labels.push_back(quiet.back()->Label());
    } else {
      floods.push_back(
          std::make_unique<FloodingDevice>(folder, host, answer_bytes, device_workers));
      labels.push_back(floods.back()->Label());
    }
    arguments.insert(arguments.end(), {"--device", labels.back()});
  }
  ExporterProcess exporter(folder, arguments);
  const pid_t pid = exporter.process().pid();
  Row row;
  row.what = what;
  std::mutex mu;
  const auto until = Clock::now() + length;
  std::vector<std::thread> clients;
  for (const std::string& path : kPaths) {
    const int count = path == "/probe" ? probe_clients : kClientsPerPath;
    for (int i = 0; i < count; ++i) {
      const std::string target =
          path == "/probe" ? "/probe?target=" + labels[i % labels.size()] : path;
      // The exporter serves 16 connections of one address at once.
      const std::string from =
          path == "/probe" ? "127.0.1." + std::to_string(1 + i / 8) : "127.0.0.1";
      clients.emplace_back([&, path, target, from] {
        while (Clock::now() < until) {
          const auto started = Clock::now();
          const auto answer = HttpGet(exporter.port(), target, {}, from);
          const double ms = Ms(Clock::now() - started);
          std::unique_lock<std::mutex> lock(mu);
          PathFigures& figures = row.paths[path];
          figures.ms.push_back(ms);
          if (answer) figures.largest_bytes = std::max(figures.largest_bytes, answer->body.size());
          if (!answer || answer->status != 200) {
            ++figures.failed;
            // Probes past the exporter's limit are turned away at once: a
            // client that asked again at once would use up loopback's ports.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }
      });
    }
  }
  for (std::thread& client : clients) client.join();
  row.peak_mib = PeakResidentMiB(pid);
  // Idle: the live query's and the scrape's answers age out within seconds.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  row.idle_mib = ResidentMiB(pid);
  return row;
}

void Print(const std::vector<Row>& rows, std::chrono::seconds length) {
  fmt::print("Three devices, {} clients on each path (unless said) for {} s; the exporter's "
             "resident memory "
             "(peak, and 5 s after the clients stop) beside each path's request time "
             "(median / max) and failed requests; the largest /api/devices answer\n",
             kClientsPerPath, length.count());
  fmt::print("{:<28} | {:>9} {:>9} |", "devices", "peak RSS", "idle RSS");
  for (const std::string& path : kPaths) fmt::print(" {:>24} |", path);
  fmt::print(" {:>10}\n", "api bytes");
  for (const Row& r : rows) {
    fmt::print("{:<28} | {:>5.1f} MiB {:>5.1f} MiB |", r.what, r.peak_mib, r.idle_mib);
    for (const std::string& path : kPaths) {
      const auto it = r.paths.find(path);
      const PathFigures figures = it == r.paths.end() ? PathFigures{} : it->second;
      fmt::print(" {:>6.0f} / {:>6.0f} ms {:>3} fail |", Percentile(figures.ms, 0.5),
                 Percentile(figures.ms, 1.0), figures.failed);
    }
    const auto api = r.paths.find("/api/devices");
    fmt::print(" {:>10}\n", api == r.paths.end() ? 0 : api->second.largest_bytes);
  }
  fmt::print("Goal: under 64 MiB at the peak and once idle, whatever the devices answer.\n");
}

}  // namespace
}  // namespace ovra::monitor::testing

int main(int argc, char** argv) {
  using namespace ovra::monitor::testing;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (seconds < 1) {
    std::fprintf(stderr, "usage: %s [seconds per row]\n", argv[0]);
    return 2;
  }
  const std::chrono::seconds length(seconds);
  try {
    std::vector<Row> rows;
    rows.push_back(Measure("reference: 3 stand-in", 0, kClientsPerPath, 0, length));
    rows.push_back(Measure("3 x 128 KiB answers", 128 << 10, kClientsPerPath, 4, length));
    rows.push_back(Measure("3 x 1 MiB answers", 1 << 20, kClientsPerPath, 4, length));
    rows.push_back(Measure("3 x 16 MiB answers", (16 << 20) - 4096, kClientsPerPath, 4, length));
    // Devices that answer as many probes at once as the exporter runs.
    const int all_at_once = static_cast<int>(ovra::monitor::kMaxProbesInFlight);
    rows.push_back(Measure("3 x 1 MiB, 100 /probe", 1 << 20, 100, all_at_once, length));
    rows.push_back(Measure("3 x 128 KiB, 100 /probe", 128 << 10, 100, all_at_once, length));
    Print(rows, length);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "export_hostile_devices_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
