// The exporter beside the real Prometheus server: three stand-in devices on
// their own loopback addresses, the exporter, and Prometheus scraping it once
// a second. Prometheus's HTTP API must show one fresh series per device, and
// a device that stops must turn to ovra_device_up 0 with its samples gone.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "testing/free_port_pair.h"

namespace ovra::monitor::testing {
namespace {

using nlohmann::json;

constexpr milliseconds kGenerous{60000};

std::string PercentEncoded(const std::string& text) {
  std::string encoded;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-') {
      encoded += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof(escape), "%%%02X", c);
      encoded += escape;
    }
  }
  return encoded;
}

class PrometheusServer {
 public:
  PrometheusServer(const TempFolder& folder, int scrape_port)
      : port_(ovra_device::testing::FreePortPair()),
        process_(
            [&] {
              const std::string config = folder.File("prometheus.yml");
              std::ofstream(config) << "global:\n"
                                       "  scrape_interval: 1s\n"
                                       "  scrape_timeout: 1s\n"
                                       "scrape_configs:\n"
                                       "  - job_name: ovra\n"
                                       "    static_configs:\n"
                                       "      - targets: ['127.0.0.1:"
                                    << scrape_port << "']\n";
              return std::vector<std::string>{
                  PROMETHEUS_PATH, "--config.file=" + config,
                  "--web.listen-address=127.0.0.1:" + std::to_string(port_),
                  "--storage.tsdb.path=" + folder.File("tsdb"), "--log.level=warn"};
            }(),
            folder.File("prometheus.log")) {
    const bool ready = Eventually(kGenerous, [&] {
      const auto answer = HttpGet(port_, "/-/ready");
      return answer && answer->status == 200;
    });
    if (!ready) throw std::runtime_error("prometheus did not start: " + process_.Output());
  }

  // The instant vector of `query`: each series' device label with its value.
  std::map<std::string, double> Query(const std::string& query) const {
    std::map<std::string, double> series;
    const auto answer = HttpGet(port_, "/api/v1/query?query=" + PercentEncoded(query));
    if (!answer || answer->status != 200) return series;
    const json result = json::parse(answer->body, nullptr, false);
    if (result.is_discarded() || result.value("status", "") != "success") return series;
    for (const json& item : result["data"]["result"]) {
      series[item["metric"].value("device", "")] =
          std::stod(item["value"][1].get<std::string>());
    }
    return series;
  }

 private:
  int port_;
  TestProcess process_;
};

TEST(ExportPrometheus, ScrapedSeriesPerDeviceAndADeviceThatStops) {
  TempFolder folder;
  std::vector<std::unique_ptr<StandInDevice>> devices;
  std::vector<std::string> arguments;
  for (const std::string& host : LoopbackHosts(3)) {
    devices.push_back(std::make_unique<StandInDevice>(folder, host));
    arguments.insert(arguments.end(), {"--device", devices.back()->Label()});
  }
  ExporterProcess exporter(folder, arguments);
  PrometheusServer prometheus(folder, exporter.port());

  std::map<std::string, double> cpu;
  ASSERT_TRUE(Eventually(kGenerous, [&] {
    cpu = prometheus.Query("ovra_device_cpu_used_percent");
    return cpu.size() == devices.size();
  })) << exporter.process().Output();
  for (const auto& device : devices) {
    ASSERT_TRUE(cpu.contains(device->Label())) << device->Label();
    EXPECT_GE(cpu[device->Label()], 0);
    EXPECT_LE(cpu[device->Label()], 100);
  }
  // Fresh: each device's newest sample is from the last half minute, by
  // Prometheus's own clock.
  const auto age = prometheus.Query("time() - ovra_device_sample_timestamp_seconds");
  ASSERT_EQ(age.size(), devices.size());
  for (const auto& [device, seconds] : age) EXPECT_LT(seconds, 30) << device;
  const auto up = prometheus.Query("ovra_device_up");
  ASSERT_EQ(up.size(), devices.size());
  for (const auto& [device, value] : up) EXPECT_EQ(value, 1) << device;

  const std::string stopped = devices.back()->Label();
  devices.pop_back();
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    const auto now = prometheus.Query("ovra_device_up{device=\"" + stopped + "\"}");
    return now.contains(stopped) && now.at(stopped) == 0;
  })) << exporter.process().Output();
  // Its last samples went stale with it; the others go on.
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    cpu = prometheus.Query("ovra_device_cpu_used_percent");
    return cpu.size() == devices.size() && !cpu.contains(stopped);
  }));
}

}  // namespace
}  // namespace ovra::monitor::testing
