// `ovra-monitor export` as a process: against stand-in devices, a dead
// address and a stalled peer; its pages; the devices file re-read on SIGHUP;
// the scan; a clean stop on SIGTERM; bad command lines.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "enums/errors.pb.h"
#include "export_test_support.h"
#include "scripted_device.h"
#include "resolver_under_tsan.h"
#include "testing/free_port_pair.h"

namespace ovra::monitor::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr milliseconds kGenerous{20000};

std::string Metrics(int port) {
  const auto answer = HttpGet(port, "/metrics");
  return answer ? answer->body : std::string();
}

std::string Line(const std::string& name, const std::string& device, const std::string& value) {
  return name + "{device=\"" + device + "\"} " + value + "\n";
}

// A peer that completes the TCP handshake (through the backlog) but never
// reads or answers: the device that hangs.
class StalledPeer {
 public:
  StalledPeer() : port_(ovra_testing::FreePortPair()) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd_, 64) != 0) {
      throw std::runtime_error("cannot listen for the stalled peer");
    }
  }
  ~StalledPeer() { close(fd_); }
  std::string Label() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  uint16_t port_;
  int fd_ = -1;
};

// Two live devices, a dead address and a stalled peer in one exporter: the
// live ones show their samples, the others only that they are down, and one
// scrape still answers. Then the pages, and SIGTERM.
TEST(ExportProcess, ServesLiveAndDownDevicesThenStopsOnSigterm) {
  TempFolder folder;
  StandInDevice first(folder, "127.0.0.2");
  StandInDevice second(folder, "127.0.0.3");
  StalledPeer stalled;
  const std::string dead = "127.0.0.4:" + std::to_string(ovra_testing::FreePortPair());
  ExporterProcess exporter(folder, {"--device", first.Label(), "--device", second.Label(),
                                    "--device", dead, "--device", stalled.Label(), "--timeout",
                                    "500"});

  // The devices sample once a second; wait for both to have one.
  std::string metrics;
  ASSERT_TRUE(Eventually(kGenerous, [&] {
    metrics = Metrics(exporter.port());
    return metrics.find("ovra_device_disk_total_bytes{device=\"" + first.Label()) !=
               std::string::npos &&
           metrics.find("ovra_device_disk_total_bytes{device=\"" + second.Label()) !=
               std::string::npos;
  })) << metrics;

  for (const StandInDevice* device : {&first, &second}) {
    EXPECT_THAT(metrics, HasSubstr(Line("ovra_device_up", device->Label(), "1")));
    for (const char* family :
         {"ovra_device_cpu_used_percent", "ovra_device_memory_used_bytes",
          "ovra_device_memory_total_bytes", "ovra_device_disk_used_bytes",
          "ovra_device_sample_timestamp_seconds", "ovra_device_query_duration_seconds"}) {
      EXPECT_THAT(metrics, HasSubstr(std::string(family) + "{device=\"" + device->Label() + "\"} "));
    }
  }
  for (const std::string& down : {dead, stalled.Label()}) {
    EXPECT_THAT(metrics, HasSubstr(Line("ovra_device_up", down, "0")));
    EXPECT_THAT(metrics, Not(HasSubstr("ovra_device_cpu_used_percent{device=\"" + down)));
    EXPECT_THAT(metrics, HasSubstr("ovra_exporter_device_errors_total{device=\"" + down +
                                   "\",reason=\"unreachable\"} "));
  }

  const auto answer = HttpGet(exporter.port(), "/metrics");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->content_type, "text/plain; version=0.0.4; charset=utf-8");

  const auto page = HttpGet(exporter.port(), "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, HasSubstr("<a href=\"/metrics\">"));
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  // Nothing fetched from elsewhere: the page works without a network.
  EXPECT_THAT(page->body, Not(ContainsRegex("(src|href)=\"[a-z]*:?//")));
  const auto script = HttpGet(exporter.port(), "/live.js");
  ASSERT_TRUE(script);
  EXPECT_THAT(script->body, Not(ContainsRegex("fetch\\(['\"][a-z]*:?//")));
  const auto api = HttpGet(exporter.port(), "/api/devices");
  ASSERT_TRUE(api);
  EXPECT_EQ(api->content_type, "application/json");
  const auto table = nlohmann::json::parse(api->body);
  ASSERT_EQ(table["devices"].size(), 4u) << api->body;
  EXPECT_EQ(table["devices"][0]["device"], first.Label());
  EXPECT_EQ(table["devices"][0]["state"], "up") << api->body;
  EXPECT_GT(table["devices"][0]["minute"]["memory"].size(), 0u) << api->body;
  EXPECT_EQ(table["devices"][2]["device"], dead);
  EXPECT_EQ(table["devices"][2]["state"], "down") << api->body;
  EXPECT_THAT(table["devices"][2]["reason"].get<std::string>(), StartsWith("not reachable ("));
  const auto healthy = HttpGet(exporter.port(), "/-/healthy");
  ASSERT_TRUE(healthy);
  EXPECT_EQ(healthy->status, 200);
  const auto missing = HttpGet(exporter.port(), "/nothing-here");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  exporter.process().Signal(SIGTERM);
  EXPECT_EQ(exporter.process().Wait(kGenerous), 0) << exporter.process().Output();
  EXPECT_THAT(exporter.process().Output(), HasSubstr("stopped"));
}

// Exact values from a device with scripted samples; answers that carry an
// error code, a damaged answer, a sample no device could take and a command
// the device does not know show up 0 with the reason counted, and no sample
// at all.
TEST(ExportProcess, ScriptedAnswers) {
  monitor_virt::MonitorResponse refused;
  refused.set_error_code(enums::errors::ERR_PARAMETER);
  const std::string whole = Samples(2).SerializeAsString();
  // Stamped within the window a scrape asks for.
  const uint64_t first = static_cast<uint64_t>(std::time(nullptr)) - 10;
  ScriptedDevice answering("127.0.0.5", Answer(Samples(3, first)));
  monitor_virt::MonitorResponse impossible = Samples(1, first);
  impossible.mutable_memoryusage(0)->set_used(1e12);  // of 8e9
  ScriptedDevice lying("127.0.0.9", Answer(impossible));
  ScriptedDevice refusing("127.0.0.6", Answer(refused));
  ScriptedDevice garbled("127.0.0.7",
                         ovra_device::ServiceReply{.status = 0, .payload = whole.substr(0, 20)});
  ScriptedDevice unknown("127.0.0.8", ovra_device::ServiceReply{
                                          .status = enums::errors::ERR_L7_UNKNOWNCMD, .payload = ""});
  TempFolder folder;
  ExporterProcess exporter(
      folder, {"--device", answering.address().Label(), "--device", refusing.address().Label(),
               "--device", garbled.address().Label(), "--device", unknown.address().Label(),
               "--device", lying.address().Label()});

  const std::string metrics = Metrics(exporter.port());
  const std::string ok = answering.address().Label();
  EXPECT_THAT(metrics, HasSubstr(Line("ovra_device_up", ok, "1")));
  EXPECT_THAT(metrics, HasSubstr(Line("ovra_device_cpu_used_percent", ok, "12")));
  EXPECT_THAT(metrics, HasSubstr(Line("ovra_device_cpus", ok, "8")));
  EXPECT_THAT(metrics, HasSubstr(Line("ovra_device_memory_used_bytes", ok, "2000000000")));
  EXPECT_THAT(metrics, HasSubstr(Line("ovra_device_disk_total_bytes", ok, "100000000000")));
  EXPECT_THAT(metrics, HasSubstr(Line("ovra_device_sample_timestamp_seconds", ok,
                                      std::to_string(first + 2))));
  const struct {
    const ScriptedDevice* device;
    const char* reason;
  } failing[] = {{&refusing, "refused"},
                 {&garbled, "malformed"},
                 {&unknown, "refused"},
                 {&lying, "malformed"}};
  for (const auto& f : failing) {
    const std::string label = f.device->address().Label();
    EXPECT_THAT(metrics, HasSubstr(Line("ovra_device_up", label, "0")));
    EXPECT_THAT(metrics, Not(HasSubstr("ovra_device_cpu_used_percent{device=\"" + label)));
    EXPECT_THAT(metrics, HasSubstr("ovra_exporter_device_errors_total{device=\"" + label +
                                   "\",reason=\"" + f.reason + "\"} 1\n"));
  }
  const auto api = HttpGet(exporter.port(), "/api/devices");
  ASSERT_TRUE(api);
  const auto table = nlohmann::json::parse(api->body);
  std::map<std::string, std::string> down;
  for (const auto& device : table["devices"]) {
    if (device["state"] == "down") {
      down[device["device"].get<std::string>()] = device["reason"].get<std::string>();
    }
  }
  EXPECT_EQ(down[refusing.address().Label()], "ERR_PARAMETER") << api->body;
  EXPECT_THAT(down[garbled.address().Label()], StartsWith("malformed answer (")) << api->body;
  EXPECT_EQ(down[unknown.address().Label()], "ERR_L7_UNKNOWNCMD") << api->body;
}

// SIGHUP re-reads the devices file; a file with a bad line leaves the
// devices as they were.
TEST(ExportProcess, DevicesFileIsReReadOnSighup) {
  TempFolder folder;
  StandInDevice first(folder, "127.0.0.2");
  StandInDevice second(folder, "127.0.0.3");
  const std::string file = folder.File("devices");
  std::ofstream(file) << "# the fleet\n" << first.Label() << "  # rack 1\n";
  ExporterProcess exporter(folder, {"--devices-file", file});

  auto has = [&](const std::string& device) {
    return Metrics(exporter.port()).find(Line("ovra_device_up", device, "1")) != std::string::npos;
  };
  ASSERT_TRUE(Eventually(kGenerous, [&] { return has(first.Label()); }));
  EXPECT_FALSE(has(second.Label()));

  std::ofstream(file) << second.Label() << "\n";
  exporter.process().Signal(SIGHUP);
  ASSERT_TRUE(Eventually(kGenerous, [&] { return has(second.Label()) && !has(first.Label()); }))
      << exporter.process().Output();

  std::ofstream(file) << first.Label() << "\nnot_a_device\n";
  exporter.process().Signal(SIGHUP);
  ASSERT_TRUE(exporter.process().WaitForOutput(std::regex("line 2: 'not_a_device'"), kGenerous));
  EXPECT_TRUE(has(second.Label()));
  EXPECT_FALSE(has(first.Label()));
}

// A device that stopped is asked again, and counted up, once it is back.
TEST(ExportProcess, DeviceThatRestartsIsAskedAgain) {
  TempFolder folder;
  StandInDevice device(folder, "127.0.0.2");
  ExporterProcess exporter(folder, {"--device", device.Label(), "--timeout", "500"});
  auto up = [&](const char* value) {
    return Metrics(exporter.port()).find(Line("ovra_device_up", device.Label(), value)) !=
           std::string::npos;
  };
  ASSERT_TRUE(Eventually(kGenerous, [&] { return up("1"); }));
  device.process().Signal(SIGTERM);
  ASSERT_EQ(device.process().Wait(kGenerous), 0);
  ASSERT_TRUE(Eventually(kGenerous, [&] { return up("0"); }));
  StandInDevice again(folder, device);
  EXPECT_TRUE(Eventually(kGenerous, [&] { return up("1"); })) << exporter.process().Output();
}

// Devices that answer the library's scan on 127.0.0.1 are asked without
// being named. The scan tells each device's name, which its info series
// carries: by the address that answered, so a device that claims another's
// identifier renames only itself.
TEST(ExportProcess, ScanFindsDevices) {
  TempFolder folder;
  StandInDevice device(folder, "127.0.0.1");
  StandInDevice impostor(folder, "127.0.0.1", device, "impostor");
  const auto port = [](const StandInDevice& one) {
    return one.Label().substr(one.Label().find(':') + 1);
  };
  ExporterProcess exporter(folder, {"--scan"},
                           {"LIBWYX_SCAN_PORTS=" + port(device) + "," + port(impostor)});
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    const std::string metrics = Metrics(exporter.port());
    return metrics.find(Line("ovra_device_up", device.Label(), "1")) != std::string::npos &&
           metrics.find(Line("ovra_device_up", impostor.Label(), "1")) != std::string::npos;
  })) << exporter.process().Output();
  const std::string metrics = Metrics(exporter.port());
  const auto name_of = [&metrics](const StandInDevice& one) {
    const size_t info = metrics.find("ovra_device_info{device=\"" + one.Label() + "\",id=\"02:00:");
    if (info == std::string::npos) return std::string("no info series");
    const size_t name = metrics.find(",name=\"", info) + 7;
    return metrics.substr(name, metrics.find('"', name) - name);
  };
  EXPECT_EQ(name_of(device), "monitor-device") << metrics;
  EXPECT_EQ(name_of(impostor), "impostor") << metrics;
}

// An exporter with no devices of its own, probed for several devices at
// once: each answer holds its target alone. The requests come from processes
// of their own, as the test's HTTP client library is not built for the
// thread sanitizer.
TEST(ExportProcess, ConcurrentProbes) {
  TempFolder folder;
  StandInDevice first(folder, "127.0.0.2");
  StandInDevice second(folder, "127.0.0.3");
  const std::string dead = "127.0.0.4:9";
  ExporterProcess exporter(folder, {});
  const std::vector<std::pair<std::string, std::string>> probes = {
      {first.Label(), "1"}, {second.Label(), "1"}, {dead, "0"},
      {first.Label(), "1"}, {second.Label(), "1"}, {dead, "0"}};
  std::vector<std::unique_ptr<TestProcess>> clients;
  for (size_t i = 0; i < probes.size(); ++i) {
    clients.push_back(std::make_unique<TestProcess>(
        std::vector<std::string>{
            "/bin/bash", "-c",
            "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(exporter.port()) +
                " && printf 'GET /probe?target=" + probes[i].first +
                " HTTP/1.0\\r\\n\\r\\n' >&3 && timeout 10 cat <&3"},
        folder.File("probe-" + std::to_string(i) + ".out")));
  }
  for (size_t i = 0; i < probes.size(); ++i) {
    const auto& [target, up] = probes[i];
    EXPECT_EQ(clients[i]->Wait(kGenerous), 0) << target;
    const std::string answer = clients[i]->Output();
    EXPECT_THAT(answer, HasSubstr(" 200 OK\r\n"));
    EXPECT_THAT(answer, HasSubstr(Line("ovra_device_up", target, up)));
    EXPECT_EQ(answer.find("ovra_device_up{"), answer.rfind("ovra_device_up{")) << "one device only";
  }
  EXPECT_THAT(Metrics(exporter.port()), Not(HasSubstr("ovra_device_up{")));
}

// Prometheus's scrape time-out bounds /metrics as it bounds /probe: with a
// silent device and a --timeout far longer than Prometheus waits, the scrape
// still answers in time, the device down.
TEST(ExportProcess, MetricsAnswerWithinPrometheusScrapeTimeout) {
  TempFolder folder;
  const StalledPeer silent;
  ExporterProcess exporter(folder, {"--timeout", "20000", "--device", silent.Label()});
  const auto started = std::chrono::steady_clock::now();
  const auto answer =
      HttpGet(exporter.port(), "/metrics", {"X-Prometheus-Scrape-Timeout-Seconds: 1"});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(answer);
  EXPECT_THAT(answer->body, HasSubstr(Line("ovra_device_up", silent.Label(), "0")));
  // Half a second is asked for; the rest of the second, and as much again,
  // is the margin for a loaded machine.
  EXPECT_LT(took, std::chrono::seconds(2));
}

// Pages that ask while the live query waits on a silent device share that
// one query: four at once answer within about one time-out, not one after
// another. A query that took longer than a second still serves the page that
// asks right after it ends.
TEST(ExportProcess, LivePagesShareOneQuery) {
  TempFolder folder;
  const StalledPeer silent;
  const milliseconds timeout(1500);
  ExporterProcess exporter(
      folder, {"--timeout", std::to_string(timeout.count()), "--device", silent.Label()});
  const auto ask = [&exporter] { return HttpGet(exporter.port(), "/api/devices"); };
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::future<std::optional<HttpAnswer>>> pages;
  for (int i = 0; i < 4; ++i) pages.push_back(std::async(std::launch::async, ask));
  std::vector<nlohmann::json> answers;
  for (auto& page : pages) {
    const std::optional<HttpAnswer> answer = page.get();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    answers.push_back(nlohmann::json::parse(answer->body));
  }
  // One time-out, and as much again as the margin for a loaded machine;
  // one query after another would take four.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2 * timeout);
  const std::optional<HttpAnswer> after = ask();
  ASSERT_TRUE(after && after->status == 200);
  answers.push_back(nlohmann::json::parse(after->body));
  for (const nlohmann::json& answer : answers) {
    EXPECT_EQ(answer["devices"][0]["state"], "down");
    EXPECT_GE(answer["query_ms"].get<double>(), static_cast<double>(timeout.count()) * 0.9);
    EXPECT_EQ(answer["query_ms"], answers[0]["query_ms"]) << "a query of its own";
  }
}

// The exporter's own families, and gzip only for a scraper that asks.
TEST(ExportProcess, SelfMetricsAndGzip) {
  TempFolder folder;
  ExporterProcess exporter(folder, {});
  const auto plain = HttpGet(exporter.port(), "/metrics", {"Accept-Encoding: identity"});
  ASSERT_TRUE(plain);
  EXPECT_THAT(plain->head, HasSubstr("\r\nVary: Accept-Encoding"));
  EXPECT_THAT(plain->head, Not(HasSubstr("Content-Encoding")));
  const std::regex build_info(
      "\novra_exporter_build_info\\{version=\"[0-9]+\\.[0-9]+\\.[0-9]+\","
      "revision=\"([0-9a-f]{12}|unknown)\"\\} 1\n");
  EXPECT_TRUE(std::regex_search(plain->body, build_info)) << plain->body;
  const struct {
    const char* family;
    double low, high;
  } families[] = {
      {"process_cpu_seconds_total", 0, 60},
      {"process_resident_memory_bytes", 1e5, 1e10},
      // AddressSanitizer alone reserves some 20 TB of address space.
      {"process_virtual_memory_bytes", 1e5, 1e15},
      {"process_open_fds", 3, 1e5},
      {"process_max_fds", 16, 1e9},
      {"process_start_time_seconds", static_cast<double>(std::time(nullptr)) - 120,
       static_cast<double>(std::time(nullptr)) + 1},
  };
  for (const auto& f : families) {
    std::smatch value;
    ASSERT_TRUE(std::regex_search(plain->body, value,
                                  std::regex(std::string("\n") + f.family + " ([^\n]+)\n")))
        << f.family;
    EXPECT_GE(std::stod(value[1]), f.low) << f.family;
    EXPECT_LE(std::stod(value[1]), f.high) << f.family;
  }
  const auto packed = HttpGet(exporter.port(), "/metrics", {"Accept-Encoding: gzip"});
  ASSERT_TRUE(packed);
  EXPECT_THAT(packed->head, HasSubstr("\r\nContent-Encoding: gzip"));
  EXPECT_THAT(packed->head, HasSubstr("\r\nVary: Accept-Encoding"));
  EXPECT_EQ(packed->content_type, plain->content_type);
  ASSERT_GE(packed->body.size(), 2u);
  EXPECT_EQ(packed->body.substr(0, 2), "\x1f\x8b");
}

// Every form a probe's target takes, through HTTP as Prometheus sends it:
// the allowed networks hold for the address a name resolves to.
TEST(ExportProcess, ProbeTargetForms) {
  TempFolder folder;
  TempFolder other_folder;
  StandInDevice device(folder, "127.0.0.1");
  const std::string port = device.Label().substr(device.Label().find(':'));
  ExporterProcess loopback(folder, {"--probe-allow", "127.0.0.1/32"});
  ExporterProcess elsewhere(other_folder, {"--probe-allow", "127.0.0.2/32"});
  const char kOneTarget[] = "a probe needs exactly one target: /probe?target=ADDR[:PORT]\n";
  const char kMalformed[] =
      "the target is not ADDR[:PORT] (a numeric IPv4 address or a host name)\n";
  const struct {
    ExporterProcess& exporter;
    std::string query;
    int status;
    std::string body;  // a part of it
  } cases[] = {
      {loopback, "target=127.0.0.1" + port, 200,
       Line("ovra_device_up", "127.0.0.1" + port, "1")},
      {loopback, "target=localhost" + port, 200,
       Line("ovra_device_up", "localhost" + port, "1")},
      {elsewhere, "target=localhost" + port, 403,
       "target localhost (127.0.0.1) is outside --probe-allow 127.0.0.2/32\n"},
      {loopback, "target=127.0.0.1" + port + "&target=127.0.0.1" + port, 400, kOneTarget},
      {loopback, "target=", 400, kMalformed},
      {loopback, "", 400, kOneTarget},
      {loopback, "target=127.0.0.1:70000", 400, kMalformed},
      {loopback, "target=%1b%5b2J", 400, kMalformed},
      {loopback, "target=10.2.0.1:6000", 403,
       "target 10.2.0.1 is outside --probe-allow 127.0.0.1/32\n"},
  };
  for (const auto& c : cases) {
    // The exporter resolves the name rows' target.
    if (kResolverCrashesTheTool && c.query.find("localhost") != std::string::npos) continue;
    const auto answer = HttpGet(c.exporter.port(), "/probe?" + c.query);
    ASSERT_TRUE(answer) << c.query;
    EXPECT_EQ(answer->status, c.status) << c.query;
    EXPECT_THAT(answer->body, HasSubstr(c.body)) << c.query;
  }
}

TEST(ExportProcess, CommandLinesThatCannotStart) {
  TempFolder folder;
  const StalledPeer taken;  // a port that is already listened on
  std::ofstream(folder.File("bad-devices")) << "127.0.0.2\n127.0.0.3:x\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } cases[] = {
      {{"--probe-allow", "10.0.0.0/8,10.1.2.3/8"}, 64,
       "ovra-monitor: --probe-allow: '10.0.0.0/8,10.1.2.3/8' is not CIDR[,CIDR...] of IPv4 "
       "networks"},
      {{"--device", "127.0.0.1", "--listen", "9464"}, 64,
       "ovra-monitor: --web.listen-address: '9464' is not HOST:PORT"},
      {{"--device", "127.0.0.1:0"}, 64, "ovra-monitor: --device: '127.0.0.1:0' is not ADDR[:PORT]"},
      {{"--devices-file", folder.File("missing")}, 64, "File does not exist"},
      {{"--devices-file", folder.File("bad-devices")}, 1, "line 2: '127.0.0.3:x' is not ADDR"},
      {{"--device", "127.0.0.1", "--listen", taken.Label()}, 1,
       "cannot listen on " + taken.Label() + ": address already in use"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {OVRA_MONITOR_PATH, "export"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    TestProcess process(argv, folder.File("cli.log"));
    EXPECT_EQ(process.Wait(kGenerous), c.status) << c.message;
    EXPECT_THAT(process.Output(), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace ovra::monitor::testing
