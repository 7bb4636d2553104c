// A day of 1-second samplings from one stand-in device on loopback (filled
// at its start with --prefill): wall time, CPU time and peak memory of
// `ovra-monitor query --last 24h --format csv` and of `plot --last 24h`,
// the rows and the picture's size, beside the goals.
// Usage: ovra_monitor_long_window_bench [runs = 5]
#include <fmt/core.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/device_process.h"
#include "testing/free_port_pair.h"

namespace {

using ovra_testing::ChildProcess;
using Clock = ChildProcess::Clock;
using namespace std::chrono_literals;

constexpr auto kRunLimit = 60s;

struct Row {
  std::string name;
  std::string goal;
  std::vector<double> wall_ms, cpu_ms, rss_kib, size;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double CpuMs(const rusage& usage) {
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs the tool; false when it did not succeed.
bool Run(std::vector<std::string> args, Row& row, bool count_rows) {
  args.insert(args.begin(), OVRA_MONITOR_PATH);
  ChildProcess tool(args, {}, count_rows ? ChildProcess::Output::kCaptureStdout
                                         : ChildProcess::Output::kDiscard);
  if (tool.Wait(Clock::now() + kRunLimit) != 0) return false;
  row.wall_ms.push_back(
      std::chrono::duration<double, std::milli>(tool.exit_time() - tool.start_time()).count());
  row.cpu_ms.push_back(CpuMs(tool.usage()));
  row.rss_kib.push_back(static_cast<double>(tool.max_rss_kib()));
  if (count_rows) {
    row.size.push_back(static_cast<double>(std::count(tool.output().begin(), tool.output().end(),
                                                      '\n')));
  }
  return true;
}

// Throws std::runtime_error when a process cannot be started.
int Run(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const uint16_t port = ovra_testing::FreePortPair();
  const std::string address = "127.0.0.2:" + std::to_string(port);
  // Its day of history is filled before it listens.
  const ovra_testing::DeviceProcess device(
      {.program = MONITOR_DEVICE_PATH,
       .port = port,
       .args = {"--bind", "127.0.0.2", "--history", "86400", "--prefill", "86400"}});
  const std::string svg = std::filesystem::temp_directory_path() /
                          ("long_window_bench_" + std::to_string(getpid()) + ".svg");
  Row query{"query --last 24h --format csv", "< 3000 ms wall, < 1000 ms CPU", {}, {}, {}, {}};
  Row plot{"plot --last 24h", "< 3000 ms wall, < 1000 ms CPU, SVG < 2 MB", {}, {}, {}, {}};
  for (int run = 0; run < runs; ++run) {
    const bool done =
        Run({"query", "--device", address, "--last", "24h", "--format", "csv", "--timeout",
             "30000"},
            query, true) &&
        Run({"plot", "--device", address, "--last", "24h", "--out", svg, "--timeout", "30000"},
            plot, false);
    if (!done) {
      fmt::print(stderr, "a run failed\n");
      return 1;
    }
    plot.size.push_back(static_cast<double>(std::filesystem::file_size(svg)));
  }
  std::filesystem::remove(svg);
  fmt::print("{:<30} {:>9} {:>9} {:>13} {:>12}  {}\n", "process (median of " +
             std::to_string(runs) + ")", "wall ms", "CPU ms", "peak RSS KiB", "output",
             "goal");
  fmt::print("{:<30} {:>9.0f} {:>9.0f} {:>13.0f} {:>7.0f} rows  {}\n", query.name,
             Median(query.wall_ms), Median(query.cpu_ms), Median(query.rss_kib),
             Median(query.size), query.goal);
  fmt::print("{:<30} {:>9.0f} {:>9.0f} {:>13.0f} {:>6.0f} KiB  {}\n", plot.name,
             Median(plot.wall_ms), Median(plot.cpu_ms), Median(plot.rss_kib),
             Median(plot.size) / 1024, plot.goal);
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
