// The exporter beside the real Prometheus server: three stand-in devices on
// their own loopback addresses, the exporter, and Prometheus scraping it once
// a second. Prometheus's HTTP API must show one fresh series per device, and
// a device that stops must turn to ovra_device_up 0 with its samples gone.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "prometheus_process.h"

namespace ovra::monitor::testing {
namespace {

constexpr milliseconds kGenerous{60000};

// Prometheus scraping the exporter once a second.
class ExporterScraper {
 public:
  ExporterScraper(const TempFolder& folder, int scrape_port)
      : server_(folder, "prometheus",
                "global:\n"
                "  scrape_interval: 1s\n"
                "  scrape_timeout: 1s\n"
                "scrape_configs:\n"
                "  - job_name: ovra\n"
                "    static_configs:\n"
                "      - targets: ['127.0.0.1:" +
                    std::to_string(scrape_port) + "']\n") {}

  // Each series' device label with its value.
  std::map<std::string, double> Query(const std::string& query) const {
    std::map<std::string, double> by_device;
    for (const Series& series : server_.Query(query)) {
      const auto device = series.labels.find("device");
      by_device[device == series.labels.end() ? "" : device->second] = series.value;
    }
    return by_device;
  }

 private:
  PrometheusServer server_;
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
  ExporterScraper prometheus(folder, exporter.port());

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
