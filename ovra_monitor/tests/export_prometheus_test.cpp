// The exporter beside the real Prometheus server: three stand-in devices on
// their own loopback addresses, the exporter, and Prometheus scraping it once
// a second. Prometheus's HTTP API must show one fresh series per device, and
// a device that stops must turn to ovra_device_up 0 with its samples gone.
// And the exporter behind TLS and a password, scraped over HTTPS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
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

// One job scraping 127.0.0.1:port once a second, `settings` (lines indented
// by four spaces) added to it.
std::string ScrapeJob(const std::string& name, int port, const std::string& settings = "") {
  return "  - job_name: " + name + "\n" + settings +
         "    static_configs:\n"
         "      - targets: ['127.0.0.1:" +
         std::to_string(port) + "']\n";
}

class PrometheusServer {
 public:
  PrometheusServer(const TempFolder& folder, int scrape_port)
      : PrometheusServer(folder, ScrapeJob("ovra", scrape_port)) {}

  // `jobs`: the scrape_configs list.
  PrometheusServer(const TempFolder& folder, const std::string& jobs)
      : port_(ovra_device::testing::FreePortPair()),
        process_(
            [&] {
              const std::string config = folder.File("prometheus.yml");
              std::ofstream(config) << "global:\n"
                                       "  scrape_interval: 1s\n"
                                       "  scrape_timeout: 1s\n"
                                       "scrape_configs:\n"
                                    << jobs;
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

  // The instant vector of `query`: each series' `label` with its value.
  std::map<std::string, double> Query(const std::string& query,
                                      const std::string& label = "device") const {
    std::map<std::string, double> series;
    const auto answer = HttpGet(port_, "/api/v1/query?query=" + PercentEncoded(query));
    if (!answer || answer->status != 200) return series;
    const json result = json::parse(answer->body, nullptr, false);
    if (result.is_discarded() || result.value("status", "") != "success") return series;
    for (const json& item : result["data"]["result"]) {
      series[item["metric"].value(label, "")] =
          std::stod(item["value"][1].get<std::string>());
    }
    return series;
  }

  // Each active target's job with the error of its last scrape ("" if none).
  std::map<std::string, std::string> TargetErrors() const {
    std::map<std::string, std::string> errors;
    const auto answer = HttpGet(port_, "/api/v1/targets?state=active");
    if (!answer || answer->status != 200) return errors;
    const json result = json::parse(answer->body, nullptr, false);
    if (result.is_discarded() || !result.contains("data")) return errors;
    for (const json& target : result["data"]["activeTargets"]) {
      if (target.value("health", "") == "unknown") continue;
      errors[target["labels"].value("job", "")] = target.value("lastError", "");
    }
    return errors;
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

// "s3cret" and "changed" at bcrypt cost 4, quick to check.
constexpr char kSecretHash[] = "$2b$04$G0Q8uwIW44fwHTRrXZ71hObBovWnfLtuZ979NUMkeoqXSGbKG4WTi";
constexpr char kChangedHash[] = "$2b$04$naEvFYrJgGYTWeGGzefez.cjhY0foV0RAj8sSLBlMeSqqtPFUfD4W";

// A CA, and a server certificate for 127.0.0.1 and a client certificate
// signed by it, made by openssl.
void MakeCertificates(const TempFolder& folder) {
  std::ofstream(folder.File("san.ext")) << "subjectAltName=IP:127.0.0.1\n";
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes ";
  const std::string make =
      "cd '" + folder.path() + "' && openssl req -x509 " + ec +
      "-keyout ca.key -out ca.crt -days 1 -subj /CN=ovra-test-ca && openssl req " + ec +
      "-keyout server.key -out server.csr -subj /CN=127.0.0.1 && openssl x509 -req -in "
      "server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 1 -extfile "
      "san.ext && openssl req " + ec +
      "-keyout client.key -out client.csr -subj /CN=prometheus && openssl x509 -req -in "
      "client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out client.crt -days 1";
  ASSERT_EQ(std::system((make + " >openssl.log 2>&1").c_str()), 0);
}

void WriteWebConfig(const TempFolder& folder, const std::string& users) {
  std::ofstream(folder.File("web.yml")) << "tls_server_config:\n"
                                           "  cert_file: server.crt\n"
                                           "  key_file: server.key\n"
                                           "basic_auth_users:\n"
                                        << users;
}

// The exporter with TLS and a user, scraped by Prometheus over HTTPS with the
// CA and the password: the series arrive. Without the password or with a
// wrong one: 401; plain HTTP to the port: no answer. A second exporter asks
// for client certificates: Prometheus with one gets in, without one 403.
// SIGHUP re-reads the file: a broken one keeps the settings, a new password
// takes effect.
TEST(ExportPrometheus, HttpsWithPasswordAndReloadedWebConfig) {
  TempFolder folder;
  MakeCertificates(folder);
  WriteWebConfig(folder, std::string("  prometheus: ") + kSecretHash + "\n");
  StandInDevice device(folder, "127.0.0.2");
  ExporterProcess exporter(folder, {"--device", device.Label(), "--web.config.file",
                                    folder.File("web.yml")});
  const std::string https = "    scheme: https\n    tls_config:\n      ca_file: " +
                            folder.File("ca.crt") + "\n";
  const auto user = [](const char* password) {
    return std::string("    basic_auth:\n      username: prometheus\n      password: ") +
           password + "\n";
  };
  std::ofstream(folder.File("web-certs.yml"))
      << "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
         "  client_ca_file: ca.crt\n  client_auth_type: RequireAndVerifyClientCert\n";
  TempFolder certs_folder;
  ExporterProcess certs_exporter(certs_folder, {"--device", device.Label(), "--web.config.file",
                                                folder.File("web-certs.yml")});
  const std::string client_cert = "      cert_file: " + folder.File("client.crt") +
                                  "\n      key_file: " + folder.File("client.key") + "\n";
  PrometheusServer prometheus(
      folder, ScrapeJob("ovra", exporter.port(), https + user("s3cret")) +
                  ScrapeJob("nopassword", exporter.port(), https) +
                  ScrapeJob("wrongpassword", exporter.port(), https + user("guess")) +
                  ScrapeJob("clientcert", certs_exporter.port(), https + client_cert) +
                  ScrapeJob("noclientcert", certs_exporter.port(), https));

  ASSERT_TRUE(Eventually(kGenerous, [&] {
    return prometheus.Query("ovra_device_cpu_used_percent").contains(device.Label());
  })) << exporter.process().Output();
  std::map<std::string, std::string> errors;
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    errors = prometheus.TargetErrors();
    return errors.size() == 5;
  }));
  EXPECT_EQ(errors["ovra"], "");
  EXPECT_THAT(errors["nopassword"], ::testing::HasSubstr("401"));
  EXPECT_THAT(errors["wrongpassword"], ::testing::HasSubstr("401"));
  EXPECT_EQ(errors["clientcert"], "");
  EXPECT_THAT(errors["noclientcert"], ::testing::HasSubstr("403"));
  const auto plain = HttpGet(exporter.port(), "/metrics");
  EXPECT_FALSE(plain && plain->status == 200) << plain->head;

  std::ofstream(folder.File("web.yml")) << "tls_server_config: [\n";
  exporter.process().Signal(SIGHUP);
  EXPECT_TRUE(exporter.process().WaitForOutput(std::regex("keeping the web configuration"),
                                               kGenerous));
  const auto up = [&] { return prometheus.Query("up", "job")["ovra"]; };
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(up(), 1);

  WriteWebConfig(folder, std::string("  prometheus: ") + kChangedHash + "\n");
  exporter.process().Signal(SIGHUP);
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    return prometheus.TargetErrors()["ovra"].find("401") != std::string::npos;
  })) << exporter.process().Output();
}

}  // namespace
}  // namespace ovra::monitor::testing
