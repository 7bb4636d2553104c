// The exporter behind TLS and a password, scraped by the real Prometheus
// server over HTTPS.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "prometheus_process.h"

namespace ovra::monitor::testing {
namespace {

constexpr milliseconds kGenerous{60000};

// One job scraping 127.0.0.1:port, `settings` (lines indented by four
// spaces) added to it.
std::string ScrapeJob(const std::string& name, int port, const std::string& settings = "") {
  return "  - job_name: " + name + "\n" + settings +
         "    static_configs:\n"
         "      - targets: ['127.0.0.1:" +
         std::to_string(port) + "']\n";
}

// "changed" at bcrypt cost 4, quick to check.
constexpr char kChangedHash[] = "$2b$04$naEvFYrJgGYTWeGGzefez.cjhY0foV0RAj8sSLBlMeSqqtPFUfD4W";

void WriteWebConfig(const TempFolder& folder, const std::string& users) {
  std::ofstream(folder.File("web.yml")) << "tls_server_config:\n"
                                           "  cert_file: server.crt\n"
                                           "  key_file: server.key\n"
                                           "basic_auth_users:\n"
                                        << users;
}

// What Prometheus answers to `query`, a single number; asked until it
// answers.
double Number(const PrometheusServer& prometheus, const std::string& query) {
  double value = 0;
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    const std::vector<Series> series = prometheus.Query(query);
    if (series.size() != 1) return false;
    value = series[0].value;
    return true;
  })) << query;
  return value;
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
      folder, "prometheus",
      "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n" +
          ScrapeJob("ovra", exporter.port(), https + user("s3cret")) +
          ScrapeJob("nopassword", exporter.port(), https) +
          ScrapeJob("wrongpassword", exporter.port(), https + user("guess")) +
          ScrapeJob("clientcert", certs_exporter.port(), https + client_cert) +
          ScrapeJob("noclientcert", certs_exporter.port(), https));
  const auto has_device = [&](const std::vector<Series>& series) {
    return std::any_of(series.begin(), series.end(), [&](const Series& one) {
      const auto label = one.labels.find("device");
      return label != one.labels.end() && label->second == device.Label();
    });
  };

  ASSERT_TRUE(Eventually(kGenerous, [&] {
    return has_device(prometheus.Query("ovra_device_cpu_used_percent"));
  })) << exporter.process().Output();
  // Every job's last scrape as expected at the same time: a scrape that a
  // busy moment made time out is followed by another a second later.
  const auto as_expected = [](std::map<std::string, std::string> errors) {
    const auto said = [&](const char* job, const char* status) {
      return errors[job].find(status) != std::string::npos;
    };
    return errors.size() == 5 && errors["ovra"].empty() && said("nopassword", "401") &&
           said("wrongpassword", "401") && errors["clientcert"].empty() &&
           said("noclientcert", "403");
  };
  std::map<std::string, std::string> errors;
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    errors = prometheus.TargetErrors();
    return as_expected(errors);
  })) << ::testing::PrintToString(errors);
  const auto plain = HttpGet(exporter.port(), "/metrics");
  EXPECT_FALSE(plain && plain->status == 200) << plain->head;

  std::ofstream(folder.File("web.yml")) << "tls_server_config: [\n";
  exporter.process().Signal(SIGHUP);
  EXPECT_TRUE(exporter.process().WaitForOutput(std::regex("keeping the web configuration"),
                                               kGenerous));
  // Two scrapes later the old settings still let Prometheus in: that
  // nothing changes for a while is what is checked, so the test waits for
  // two scrapes since, counted by Prometheus.
  const char* const scrapes = "count_over_time(up{job=\"ovra\"}[1h])";
  const double before = Number(prometheus, scrapes);
  EXPECT_TRUE(Eventually(kGenerous, [&] { return Number(prometheus, scrapes) >= before + 2; }));
  EXPECT_EQ(Number(prometheus, "up{job=\"ovra\"}"), 1);

  WriteWebConfig(folder, std::string("  prometheus: ") + kChangedHash + "\n");
  exporter.process().Signal(SIGHUP);
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    return prometheus.TargetErrors()["ovra"].find("401") != std::string::npos;
  })) << exporter.process().Output();
}

}  // namespace
}  // namespace ovra::monitor::testing
