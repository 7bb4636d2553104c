// Wall and CPU time of `ovra-monitor query --timeout 1000` over fleets of
// devices served in this process on loopback addresses: 1, 10, 100 and 1000
// alive devices; 1000 of which 997 refuse the connection; 100 silent
// listeners that accept and never answer. Beside each row the goal it is
// held to: the time-out plus 200 ms of wall time, and under 0.5 s of CPU for
// 1000 dead devices; and how many devices answered in time (the devices
// share this machine's processors with the tool). Last, the connect calls one refusing device costs the
// tool (counted with strace when it is installed).
// Usage: ovra_monitor_fleet_bench [runs = 3]
#include <fmt/core.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "alive_fleet.h"
#include "core/descriptor_budget.h"
#include "fake_listeners.h"
#include "testing/child_process.h"
#include "testing/free_port_pair.h"

namespace {

using ovra_testing::ChildProcess;
using Clock = ChildProcess::Clock;
using namespace std::chrono_literals;
using ovra::monitor::bench::AliveFleet;
using ovra::monitor::bench::FleetHost;

constexpr int kTimeoutMs = 1000;

std::vector<std::string> Refusing(int count) {
  std::vector<std::string> addresses;
  const uint16_t port = ovra_testing::FreePortPair();
  for (int i = 0; i < count; ++i) addresses.push_back(fmt::format("{}:{}", FleetHost(2, i), port));
  return addresses;
}

struct Run {
  double wall_ms = 0;
  double cpu_ms = 0;
  long rss_kib = 0;
  int answered = 0;  // devices whose samples came
};

int Count(const std::string& text, std::string_view what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::vector<std::string> QueryArgs(const std::vector<std::string>& devices) {
  std::vector<std::string> args = {OVRA_MONITOR_PATH, "query", "--from", "1699999990", "--to",
                                   "1700000100", "--format", "json", "--timeout",
                                   std::to_string(kTimeoutMs)};
  for (const std::string& device : devices) args.insert(args.end(), {"--device", device});
  return args;
}

// The query's output goes to a file: a pipe would make the tool wait for
// this process to read it, while this process also serves the fleet.
Run RunQuery(const std::vector<std::string>& devices) {
  const auto output = std::filesystem::temp_directory_path() / "ovra_fleet_bench_output";
  Run run;
  {
    ChildProcess query(QueryArgs(devices), {}, output.string());
    if (!query.Wait(Clock::now() + 60s).has_value()) throw std::runtime_error("query hung");
    const rusage& usage = query.usage();
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    run.wall_ms =
        std::chrono::duration<double, std::milli>(query.exit_time() - query.start_time()).count();
    run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.rss_kib = query.max_rss_kib();
  }
  std::ifstream file(output);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  run.answered = Count(text, "\"error\":null");
  std::filesystem::remove(output);
  return run;
}

// connect() calls on IPv4 sockets of one query of one refusing device, or -1
// without strace.
int ConnectsPerRefusingDevice() {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) return -1;
  const auto trace = std::filesystem::temp_directory_path() / "ovra_fleet_bench_connects";
  std::string command = "strace -f -qq -e trace=connect -o " + trace.string();
  for (const std::string& arg : QueryArgs(Refusing(1))) command += " '" + arg + "'";
  command += " >/dev/null 2>&1";
  [[maybe_unused]] const int status = std::system(command.c_str());
  std::ifstream lines(trace);
  int connects = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("AF_INET") != std::string::npos) ++connects;
  }
  std::filesystem::remove(trace);
  return connects;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  ovra::monitor::RaiseDescriptorLimit();  // a thousand devices in this process
  const AliveFleet alive(1000, 1);
  std::vector<std::unique_ptr<ovra::monitor::testing::SilentListener>> silent;
  std::vector<std::string> silent_addresses;
  for (int i = 0; i < 100; ++i) {
    silent.push_back(std::make_unique<ovra::monitor::testing::SilentListener>(FleetHost(3, i)));
    silent_addresses.push_back(silent.back()->address().Label());
  }
  const auto& all = alive.addresses();
  std::vector<std::string> mostly_dead(all.begin(), all.begin() + 3);
  for (const std::string& address : Refusing(997)) mostly_dead.push_back(address);

  struct Case {
    std::string name;
    std::vector<std::string> devices;
    const char* cpu_goal;
  };
  const std::vector<Case> cases = {
      {"1 alive", {all.begin(), all.begin() + 1}, ""},
      {"10 alive", {all.begin(), all.begin() + 10}, ""},
      {"100 alive", {all.begin(), all.begin() + 100}, ""},
      {"1000 alive", all, ""},
      {"1000: 3 alive, 997 refuse", mostly_dead, "< 500"},
      {"100 silent listeners", silent_addresses, ""},
  };
  fmt::print("query --timeout {} ms, median of {} runs; goal: wall < {} ms\n", kTimeoutMs, runs,
             kTimeoutMs + 200);
  fmt::print("{:<28} {:>10} {:>10} {:>10} {:>10} {:>13} {:>9}\n", "devices", "wall ms",
             "max wall", "CPU ms", "CPU goal", "peak RSS KiB", "answered");
  for (const Case& c : cases) {
    std::vector<Run> results;
    for (int run = 0; run < runs; ++run) results.push_back(RunQuery(c.devices));
    const auto median = [&](auto field) {
      std::vector<double> values;
      for (const Run& r : results) values.push_back(static_cast<double>(field(r)));
      std::sort(values.begin(), values.end());
      return values[values.size() / 2];
    };
    double max_wall = 0;
    for (const Run& r : results) max_wall = std::max(max_wall, r.wall_ms);
    fmt::print("{:<28} {:>10.0f} {:>10.0f} {:>10.0f} {:>10} {:>13.0f} {:>9.0f}\n", c.name,
               median([](const Run& r) { return r.wall_ms; }), max_wall,
               median([](const Run& r) { return r.cpu_ms; }), c.cpu_goal,
               median([](const Run& r) { return r.rss_kib; }),
               median([](const Run& r) { return r.answered; }));
  }
  const int connects = ConnectsPerRefusingDevice();
  fmt::print("connect calls for one refusing device: {} (goal: 1)\n",
             connects < 0 ? std::string("n/a, no strace") : std::to_string(connects));
  return 0;
}
