// The exporter behind TLS and a password, scraped by the real Prometheus
// server over HTTPS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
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
  // Two scrapes later the old settings still let Prometheus in: that
  // nothing changes for a while is what is checked, so the test waits it out.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::vector<Series> up = prometheus.Query("up{job=\"ovra\"}");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].value, 1);

  WriteWebConfig(folder, std::string("  prometheus: ") + kChangedHash + "\n");
  exporter.process().Signal(SIGHUP);
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    return prometheus.TargetErrors()["ovra"].find("401") != std::string::npos;
  })) << exporter.process().Output();
}

}  // namespace
}  // namespace ovra::monitor::testing
