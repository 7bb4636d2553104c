// The exporter under one scrape a second from 1, 10 and 50 stand-in devices
// on loopback addresses of their own: how long a scrape takes, the
// exporter's CPU time per scrape and its peak memory; beside it, the
// reference of the same question asked once by `ovra-monitor query` (a
// whole process: start-up, the same concurrent queries, output). Then the
// ways operators scrape beyond that: /probe of one device (which connects
// each time) beside /metrics of the same device (which keeps its
// connection), and /metrics of 50 devices of which 10 refuse connections
// beside the 40 that answer alone. Then floods that once starved /metrics
// (100 clients probing a silent device, 100 sending wrong passwords, both):
// the scrape time and the exporter's memory under each beside the quiet
// figures, and how long SIGTERM then takes. Last, past what one Prometheus
// asks of one exporter: /metrics of 1000 kept devices, served in this
// process as the fleet bench serves them, and 1000 /probe targets at
// Prometheus's pace (the 1000 spread over 15 s), beside their goals: scrape
// wall time, the exporter's CPU per device or probe, peak memory, and its
// descriptors before, at the peak and after.
//   build/plain/ovra_monitor/bench/export_bench [scrapes per size] [fleet]
// ("fleet": the 1000-device rows only).

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "alive_fleet.h"
#include "core/descriptor_budget.h"
#include "export_test_support.h"
#include "testing/process_info.h"

namespace ovra::monitor::testing {
namespace {

using Clock = std::chrono::steady_clock;
using ovra_testing::OpenDescriptors;

// User and system CPU time of a running process, threads that ended
// included, in milliseconds (kernel ticks, 10 ms apart).
double CpuMs(pid_t pid) {
  return std::chrono::duration<double, std::milli>(ovra_testing::CpuTime(pid)).count();
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Nearest rank, without interpolation: for 20 values, p = 0.95 gives 0.95 * 19 + 0.5 = 18.55, so
// index 18, the second largest. `values` must not be empty, or size() - 1 wraps around. It is a
// copy, so sorting leaves the caller's order alone.
double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// The slowest device query of a scrape, as the exporter measured it.
double SlowestQueryMs(const std::string& metrics) {
  // The leading newline ties a match to the start of a line, which keeps comment lines naming the
  // metric out.
  static const std::regex kDuration(
      "\novra_device_query_duration_seconds\\{[^}]*\\} ([0-9.e+-]+)");
  double slowest = 0;
  for (auto it = std::sregex_iterator(metrics.begin(), metrics.end(), kDuration);
       it != std::sregex_iterator(); ++it) {
    slowest = std::max(slowest, std::stod((*it)[1].str()) * 1000);
  }
  return slowest;
}

// Results for one fleet size. The scrape times are the client's, the slowest-query times are the
// exporter's own, and the query_ fields are medians over separate runs of the command-line tool.
struct Row {
  size_t devices = 0;
  double scrape_median_ms = 0, scrape_p95_ms = 0, scrape_max_ms = 0;
  double slowest_median_ms = 0, slowest_p95_ms = 0;
  double cpu_per_scrape_ms = 0, peak_mib = 0;
  double query_wall_ms = 0, query_cpu_ms = 0, query_peak_mib = 0;
};

Row Measure(size_t count, int scrapes) {
  TempFolder folder;
  std::vector<std::unique_ptr<StandInDevice>> devices;
  std::vector<std::string> arguments;
  for (const std::string& host : LoopbackHosts(count)) {
    devices.push_back(std::make_unique<StandInDevice>(folder, host));
    arguments.insert(arguments.end(), {"--device", devices.back()->Label()});
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // a sample or two each

  Row row;
  row.devices = count;
  {
    ExporterProcess exporter(folder, arguments);
    const pid_t pid = exporter.process().pid();
    for (int warm = 0; warm < 2; ++warm) HttpGet(exporter.port(), "/metrics");
    std::vector<double> durations, slowest;
    const double cpu_before = CpuMs(pid);
    auto next = Clock::now();
    for (int i = 0; i < scrapes; ++i) {
      std::this_thread::sleep_until(next);
      next += std::chrono::seconds(1);
      const auto started = Clock::now();
      const auto answer = HttpGet(exporter.port(), "/metrics");
      durations.push_back(Ms(Clock::now() - started));
      if (!answer || answer->body.find("ovra_device_up{") == std::string::npos) {
        throw std::runtime_error("a scrape failed");
      }
      slowest.push_back(SlowestQueryMs(answer->body));
    }
    row.cpu_per_scrape_ms = (CpuMs(pid) - cpu_before) / scrapes;
    row.peak_mib = PeakResidentMiB(pid);
    row.scrape_median_ms = Percentile(durations, 0.5);
    row.scrape_p95_ms = Percentile(durations, 0.95);
    row.scrape_max_ms = *std::max_element(durations.begin(), durations.end());
    row.slowest_median_ms = Percentile(slowest, 0.5);
    row.slowest_p95_ms = Percentile(slowest, 0.95);
  }

  std::vector<double> walls, cpus, peaks;
  for (int i = 0; i < 5; ++i) {
    std::vector<std::string> argv = {OVRA_MONITOR_PATH, "query", "--last", "60s", "--format",
                                     "csv"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto started = Clock::now();
    TestProcess query(argv, folder.File("query.out"));
    rusage usage{};
    if (query.Wait(std::chrono::seconds(30), &usage) != 0) throw std::runtime_error("query failed");
    walls.push_back(Ms(Clock::now() - started));
    cpus.push_back((usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    peaks.push_back(static_cast<double>(usage.ru_maxrss) / 1024.0);
  }
  row.query_wall_ms = Percentile(walls, 0.5);
  row.query_cpu_ms = Percentile(cpus, 0.5);
  row.query_peak_mib = Percentile(peaks, 0.5);
  return row;
}

// Devices that refuse every connection: loopback addresses where nothing
// listens.
std::vector<std::string> RefusingDevices(size_t count) {
  std::vector<std::string> labels;
  for (size_t i = 0; i < count; ++i) labels.push_back("127.0.1." + std::to_string(i + 1) + ":9");
  return labels;
}

struct Latency {
  std::string what;
  size_t requests = 0;
  double median_ms = 0, p95_ms = 0, p99_ms = 0, max_ms = 0;
  double cpu_ms = 0, peak_mib = 0;
};

// `requests` GETs of `path`, `interval` apart, as the scraper sees them.
Latency MeasureGets(ExporterProcess& exporter, const std::string& what, const std::string& path,
                    int requests, std::chrono::milliseconds interval) {
  const pid_t pid = exporter.process().pid();
  for (int warm = 0; warm < 2; ++warm) HttpGet(exporter.port(), path);
  std::vector<double> durations;
  const double cpu_before = CpuMs(pid);
  auto next = Clock::now();
  for (int i = 0; i < requests; ++i) {
    std::this_thread::sleep_until(next);
    next += interval;
    const auto started = Clock::now();
    const auto answer = HttpGet(exporter.port(), path);
    durations.push_back(Ms(Clock::now() - started));
    if (!answer || answer->status != 200) throw std::runtime_error("GET " + path + " failed");
  }
  Latency latency{what, static_cast<size_t>(requests)};
  latency.median_ms = Percentile(durations, 0.5);
  latency.p95_ms = Percentile(durations, 0.95);
  latency.p99_ms = Percentile(durations, 0.99);
  latency.max_ms = *std::max_element(durations.begin(), durations.end());
  latency.cpu_ms = (CpuMs(pid) - cpu_before) / requests;
  latency.peak_mib = PeakResidentMiB(pid);
  return latency;
}

std::vector<Latency> MeasureOperatorScrapes(int scrapes) {
  std::vector<Latency> rows;
  TempFolder folder;
  {
    StandInDevice device(folder, "127.0.0.2");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ExporterProcess exporter(folder, {"--device", device.Label()});
    // Ten probes per requested scrape, but at least 100, so the high percentiles rest on enough
    // values: 20 scrapes give 200 probes, about 10 s at 50 ms apart.
    const int probes = std::max(scrapes * 10, 100);
    rows.push_back(MeasureGets(exporter, "/probe, 1 device", "/probe?target=" + device.Label(),
                               probes, std::chrono::milliseconds(50)));
    // Runs in the exporter that has just served the probes. Its peak memory therefore includes
    // theirs and cannot come out lower than the row above; CPU is a difference and is not
    // affected.
    rows.push_back(MeasureGets(exporter, "reference: /metrics, the same device", "/metrics",
                               probes, std::chrono::milliseconds(50)));
  }
  std::vector<std::unique_ptr<StandInDevice>> devices;
  std::vector<std::string> answering, all;
  for (const std::string& host : LoopbackHosts(40)) {
    devices.push_back(std::make_unique<StandInDevice>(folder, host));
    answering.insert(answering.end(), {"--device", devices.back()->Label()});
  }
  all = answering;
  // The refusing devices are added to a copy, so both exporters below share the same 40 answering
  // devices and differ only in these 10.
  for (const std::string& label : RefusingDevices(10)) all.insert(all.end(), {"--device", label});
  std::this_thread::sleep_for(std::chrono::seconds(2));
  {
    ExporterProcess exporter(folder, all);
    rows.push_back(MeasureGets(exporter, "/metrics, 50 devices, 10 refusing", "/metrics", scrapes,
                               std::chrono::seconds(1)));
  }
  {
    // A fresh process, unlike the pair above, so its peak memory owes nothing to the run with
    // refusing devices.
    ExporterProcess exporter(folder, answering);
    rows.push_back(MeasureGets(exporter, "reference: /metrics, the 40 answering", "/metrics",
                               scrapes, std::chrono::seconds(1)));
  }
  return rows;
}

struct FloodRow {
  std::string what;
  double median_ms = 0, p95_ms = 0, max_ms = 0;
  double resident_mib = 0, peak_mib = 0, stop_ms = 0;
};

std::vector<std::string> FloodHosts(int third_octet) {
  std::vector<std::string> hosts;
  for (int i = 1; i <= 13; ++i) hosts.push_back(fmt::format("127.0.{}.{}", third_octet, i));
  return hosts;
}

// /metrics of one device, with a password at bcrypt cost 10, under `probes`
// clients probing a silent device and `wrong_logins` sending a wrong
// password; then SIGTERM.
FloodRow MeasureFlood(const TempFolder& folder, const std::string& device, const std::string& what,
                      size_t probes, size_t wrong_logins, int scrapes) {
  const SilentDevice silent("127.0.0.50");
  ExporterProcess exporter(folder, {"--device", device, "--timeout", "3000", "--web.config.file",
                                    folder.File("web.yml")});
  const pid_t pid = exporter.process().pid();
  for (int warm = 0; warm < 2; ++warm) HttpGet(exporter.port(), "/metrics", {kRightPassword});
  RequestFlood probing(FloodHosts(10), probes, exporter.port(),
                       RawGet("/probe?target=" + silent.Label(), kRightPassword));
  RequestFlood guessing(FloodHosts(11), wrong_logins, exporter.port(),
                        RawGet("/metrics", kWrongPassword));
  if (!Eventually(std::chrono::seconds(10), [&] {
        return probing.sent() >= probes && guessing.sent() >= wrong_logins;
      })) {
    throw std::runtime_error("the flood did not start: " + what);
  }
  std::vector<double> durations;
  for (int i = 0; i < scrapes; ++i) {
    const auto started = Clock::now();
    const auto answer = HttpGet(exporter.port(), "/metrics", {kRightPassword});
    durations.push_back(Ms(Clock::now() - started));
    if (!answer || answer->status != 200) throw std::runtime_error("/metrics failed: " + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  FloodRow row{what};
  row.median_ms = Percentile(durations, 0.5);
  row.p95_ms = Percentile(durations, 0.95);
  row.max_ms = *std::max_element(durations.begin(), durations.end());
  row.resident_mib = ResidentMiB(pid);
  row.peak_mib = PeakResidentMiB(pid);
  const auto stop = Clock::now();
  exporter.process().Signal(SIGTERM);
  if (!exporter.process().Wait(std::chrono::seconds(10))) {
    throw std::runtime_error("no stop on SIGTERM: " + what);
  }
  row.stop_ms = Ms(Clock::now() - stop);
  return row;
}

std::vector<FloodRow> MeasureFloods(int scrapes) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  TempFolder folder;
  std::ofstream(folder.File("web.yml")) << "basic_auth_users:\n  prometheus: " << kCost10Hash
                                        << "\n";
  StandInDevice device(folder, "127.0.0.2");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<FloodRow> rows;
  rows.push_back(MeasureFlood(folder, device.Label(), "reference: quiet", 0, 0, scrapes));
  rows.push_back(
      MeasureFlood(folder, device.Label(), "100 probes of a silent device", 100, 0, scrapes));
  rows.push_back(MeasureFlood(folder, device.Label(), "100 wrong passwords", 0, 100, scrapes));
  rows.push_back(MeasureFlood(folder, device.Label(), "both", 100, 100, scrapes));
  return rows;
}

void PrintFloods(const std::vector<FloodRow>& rows) {
  fmt::print("\n/metrics (password at bcrypt cost 10, --timeout 3000) under floods: scrape time "
             "as the scraper saw it, the exporter's memory, then SIGTERM to its end\n");
  fmt::print("{:<32} | {:>9} {:>9} {:>9} | {:>9} {:>9} | {:>9}\n", "flood", "median", "p95",
             "max", "resident", "peak", "stop");
  for (const FloodRow& r : rows) {
    fmt::print("{:<32} | {:>6.1f} ms {:>6.1f} ms {:>6.1f} ms | {:>5.1f} MiB {:>5.1f} MiB | "
               "{:>6.0f} ms\n",
               r.what, r.median_ms, r.p95_ms, r.max_ms, r.resident_mib, r.peak_mib, r.stop_ms);
  }
}

void PrintLatencies(const std::vector<Latency>& rows) {
  fmt::print("\nOperators' scrapes: time as the scraper saw it, the exporter's CPU per request "
             "and peak memory\n");
  // Header widths count the units printed in the rows: 9 here is 6 digits plus " ms" below, or 5
  // plus " MiB".
  fmt::print("{:<40} {:>8} | {:>9} {:>9} {:>9} {:>9} | {:>11} {:>9}\n", "what", "requests",
             "median", "p95", "p99", "max", "CPU/request", "peak");
  for (const Latency& r : rows) {
    fmt::print("{:<40} {:>8} | {:>6.1f} ms {:>6.1f} ms {:>6.1f} ms {:>6.1f} ms | {:>8.2f} ms "
               "{:>5.1f} MiB\n",
               r.what, r.requests, r.median_ms, r.p95_ms, r.p99_ms, r.max_ms, r.cpu_ms,
               r.peak_mib);
  }
}

void PrintTable(const std::vector<Row>& rows, int scrapes) {
  fmt::print("{} scrapes a size, one a second. Scrape time as the scraper saw it; the slowest "
             "device query of each scrape as the exporter measured it; CPU and memory of the "
             "exporter process\n",
             scrapes);
  fmt::print("{:>7} | {:>13} {:>10} {:>10} {:>14} {:>11} {:>14} {:>13} | {:>16} {:>11} {:>11}\n",
             "devices", "scrape median", "scrape p95", "scrape max", "slowest median",
             "slowest p95", "CPU per scrape", "exporter peak", "reference: query", "query CPU",
             "query peak");
  for (const Row& r : rows) {
    fmt::print("{:>7} | {:>10.1f} ms {:>7.1f} ms {:>7.1f} ms {:>11.1f} ms {:>8.1f} ms {:>11.1f} ms "
               "{:>9.1f} MiB | {:>13.1f} ms {:>8.1f} ms {:>7.1f} MiB\n",
               r.devices, r.scrape_median_ms, r.scrape_p95_ms, r.scrape_max_ms,
               r.slowest_median_ms, r.slowest_p95_ms, r.cpu_per_scrape_ms, r.peak_mib,
               r.query_wall_ms, r.query_cpu_ms, r.query_peak_mib);
  }
}

// The most descriptors a process holds while it is watched, sampled every
// few milliseconds from a thread of its own.
class DescriptorPeak {
 public:
  explicit DescriptorPeak(pid_t pid)
      : thread_([this, pid] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), OpenDescriptors(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  DescriptorPeak(const DescriptorPeak&) = delete;
  DescriptorPeak& operator=(const DescriptorPeak&) = delete;
  ~DescriptorPeak() {
    stop_ = true;
    thread_.join();
  }
  size_t peak() const { return peak_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<size_t> peak_{0};
  std::thread thread_;
};

// The descriptors of `pid` once they are down to `expected` or no longer
// falling (sockets of ended queries close in the background), within 5 s.
size_t SettledDescriptors(pid_t pid, size_t expected) {
  size_t now = OpenDescriptors(pid);
  for (int wait = 0; wait < 100 && now > expected; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    now = OpenDescriptors(pid);
  }
  return now;
}

// Devices that answered in `metrics`: their ovra_device_up lines say 1.
size_t UpDevices(const std::string& metrics) {
  size_t up = 0;
  for (size_t at = metrics.find("\novra_device_up{"); at != std::string::npos;
       at = metrics.find("\novra_device_up{", at + 1)) {
    const size_t end = metrics.find('\n', at + 1);
    if (metrics.compare(end - 3, 3, "} 1") == 0) ++up;
  }
  return up;
}

struct FleetRow {
  std::string what;
  size_t count = 0;  // devices or probes
  double first_ms = 0, median_ms = 0, p99_ms = 0, max_ms = 0;
  // The p99 of the device queries' own time, as the exporter measured them:
  // what the wall time spends beyond it is the HTTP server's and queueing.
  double query_p99_ms = 0;
  double rate = 0;        // probes a second, sustained
  size_t answered = 0;    // the fewest of any scrape, or of the probes
  double cpu_per_item_ms = 0, peak_mib = 0, rss_after_first_mib = 0, rss_after_mib = 0;
  size_t fds_before = 0, fds_peak = 0, fds_after = 0, fds_baseline = 0;
};

// The figures every fleet row takes at its end: the descriptors' peak, the
// memory, and the wall and query times of its requests.
void FinishRow(pid_t pid, const DescriptorPeak& peak, const std::vector<double>& durations,
               const std::vector<double>& queries, FleetRow& row) {
  row.fds_peak = peak.peak();
  row.peak_mib = PeakResidentMiB(pid);
  row.rss_after_mib = ResidentMiB(pid);
  row.median_ms = Percentile(durations, 0.5);
  row.p99_ms = Percentile(durations, 0.99);
  row.max_ms = *std::max_element(durations.begin(), durations.end());
  row.query_p99_ms = Percentile(queries, 0.99);
}

// /metrics of `fleet`'s devices, kept by the exporter: the first scrape
// dials them all, the next `scrapes` ask over the kept connections.
FleetRow MeasureKeptFleet(const bench::AliveFleet& fleet, int scrapes) {
  TempFolder folder;
  std::vector<std::string> arguments = {"--timeout", "10000"};
  for (const std::string& address : fleet.addresses()) {
    arguments.insert(arguments.end(), {"--device", address});
  }
  ExporterProcess exporter(folder, arguments);
  const pid_t pid = exporter.process().pid();
  FleetRow row{"/metrics, kept devices", fleet.addresses().size()};
  row.fds_before = OpenDescriptors(pid);
  // What the exporter keeps: one descriptor per device.
  row.fds_baseline = row.fds_before + row.count;
  row.answered = row.count;
  std::vector<double> durations, slowest;
  DescriptorPeak peak(pid);
  double cpu_first = 0;
  for (int i = 0; i <= scrapes; ++i) {
    const auto started = Clock::now();
    const auto answer = HttpGet(exporter.port(), "/metrics");
    const double took = Ms(Clock::now() - started);
    if (!answer) throw std::runtime_error("a scrape of the fleet failed");
    row.answered = std::min(row.answered, UpDevices(answer->body));
    if (i > 0) slowest.push_back(SlowestQueryMs(answer->body));
    if (i == 0) {
      row.first_ms = took;
      cpu_first = CpuMs(pid);
      row.rss_after_first_mib = ResidentMiB(pid);
    } else {
      durations.push_back(took);
    }
    row.fds_after = std::max(row.fds_after, SettledDescriptors(pid, row.fds_baseline));
  }
  row.cpu_per_item_ms = (CpuMs(pid) - cpu_first) / scrapes / static_cast<double>(row.count);
  FinishRow(pid, peak, durations, slowest, row);
  return row;
}

// One /probe of each of `fleet`'s devices, spread evenly over `spread` as
// Prometheus spreads its scrapes, from a few client threads.
FleetRow MeasureProbes(const bench::AliveFleet& fleet, std::chrono::milliseconds spread) {
  TempFolder folder;
  ExporterProcess exporter(folder, {});
  const pid_t pid = exporter.process().pid();
  const std::vector<std::string>& targets = fleet.addresses();
  FleetRow row{"/probe, one target each", targets.size()};
  HttpGet(exporter.port(), "/probe?target=" + targets.front());  // the library's start
  row.fds_before = OpenDescriptors(pid);
  row.fds_baseline = row.fds_before;
  std::vector<double> durations(targets.size()), queries(targets.size());
  std::atomic<size_t> next{0}, answered{0};
  std::atomic<int64_t> last_end{0};
  const auto interval = spread / static_cast<double>(targets.size());
  DescriptorPeak peak(pid);
  const double cpu_before = CpuMs(pid);
  const auto start = Clock::now();
  {
    std::vector<std::jthread> clients;
    for (int c = 0; c < 16; ++c) {
      clients.emplace_back([&] {
        for (size_t i = next++; i < targets.size(); i = next++) {
          std::this_thread::sleep_until(
              start + std::chrono::duration_cast<Clock::duration>(interval * static_cast<double>(i)));
          const auto started = Clock::now();
          const auto answer = HttpGet(exporter.port(), "/probe?target=" + targets[i]);
          const auto ended = Clock::now();
          durations[i] = Ms(ended - started);
          if (answer && UpDevices(answer->body) == 1) ++answered;
          if (answer) queries[i] = SlowestQueryMs(answer->body);
          int64_t seen = last_end.load();
          const int64_t end = (ended - start).count();
          while (seen < end && !last_end.compare_exchange_weak(seen, end)) {
          }
        }
      });
    }
  }
  row.cpu_per_item_ms = (CpuMs(pid) - cpu_before) / static_cast<double>(targets.size());
  row.rate = static_cast<double>(targets.size()) /
             std::chrono::duration<double>(Clock::duration(last_end.load())).count();
  row.answered = answered.load();
  row.fds_after = SettledDescriptors(pid, row.fds_baseline);
  FinishRow(pid, peak, durations, queries, row);
  return row;
}

void PrintFleetRows(const std::vector<FleetRow>& rows, int scrapes) {
  fmt::print("\nPast one Prometheus: 1000 devices served in this process. /metrics: the first "
             "scrape dials, then {} over the kept connections (--timeout 10000); goals: under "
             "1.5 s with every device answered, under 0.5 ms CPU a device, under 64 MiB, "
             "descriptors back to the baseline (before + one per kept device) after each scrape. "
             "/probe: 1000 spread over 15 s; goals: 67/s sustained, p99 under 50 ms\n",
             scrapes);
  fmt::print("{:<24} {:>5} | {:>9} {:>9} {:>9} {:>9} {:>9} {:>7} {:>8} | {:>8} | {:>9} {:>11} "
             "{:>9} | {:>10} {:>8} {:>6} {:>6}\n",
             "what", "count", "first", "median", "p99", "max", "query p99", "rate/s", "answered",
             "CPU/item", "RSS peak", "after first", "RSS end", "fds before", "baseline", "peak",
             "after");
  // A figure that a row does not have shows as "-".
  const auto shown = [](double value, const char* format) {
    return value > 0 ? fmt::format(fmt::runtime(format), value) : std::string("-");
  };
  for (const FleetRow& r : rows) {
    fmt::print("{:<24} {:>5} | {:>9} {:>6.1f} ms {:>6.1f} ms {:>6.1f} ms {:>6.1f} ms {:>7} {:>8} | "
               "{:>5.3f} ms | {:>5.1f} MiB {:>11} {:>5.1f} MiB | {:>10} {:>8} {:>6} {:>6}\n",
               r.what, r.count, shown(r.first_ms, "{:.0f} ms"), r.median_ms, r.p99_ms, r.max_ms,
               r.query_p99_ms, shown(r.rate, "{:.1f}"), r.answered, r.cpu_per_item_ms,
               r.peak_mib, shown(r.rss_after_first_mib, "{:.1f} MiB"), r.rss_after_mib,
               r.fds_before, r.fds_baseline, r.fds_peak, r.fds_after);
  }
}

}  // namespace
}  // namespace ovra::monitor::testing

int main(int argc, char** argv) {
  using namespace ovra::monitor::testing;
  const int scrapes = argc > 1 ? std::atoi(argv[1]) : 20;
  const bool fleet_only = argc > 2 && std::string(argv[2]) == "fleet";
  if (scrapes < 1 || argc > 3 || (argc > 2 && !fleet_only)) {
    std::fprintf(stderr, "usage: %s [scrapes per size] [fleet]\n", argv[0]);
    return 2;
  }
  try {
    if (!fleet_only) {
      std::vector<Row> rows;
      for (const size_t count : {1, 10, 50}) rows.push_back(Measure(count, scrapes));
      PrintTable(rows, scrapes);
      PrintLatencies(MeasureOperatorScrapes(scrapes));
      PrintFloods(MeasureFloods(scrapes));
    }
    ovra::monitor::RaiseDescriptorLimit();  // a thousand devices in this process
    const ovra::monitor::bench::AliveFleet fleet(1000, 1);
    PrintFleetRows({MeasureKeptFleet(fleet, scrapes),
                    MeasureProbes(fleet, std::chrono::milliseconds(15000))},
                   scrapes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "export_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
