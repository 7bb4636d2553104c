/*
 * Runs Prometheus, Alertmanager and VictoriaMetrics as child processes on loopback and asks them
 * questions over HTTP. Each constructor picks a port, starts the program with its data and log in
 * the test's folder, and returns only once the server answers, so queries can follow at once. Both
 * Query methods share one instant query that turns the JSON answer into Series, which Devices
 * reduces to sorted labels. A failed query looks the same as one without results, so callers
 * should repeat it until the expected result appears.
 */
#include "prometheus_process.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "testing/free_port_pair.h"

namespace ovra::monitor::testing {
namespace {

using nlohmann::json;

constexpr milliseconds kStartTime{60000};

void WaitUntilReady(int port, const TestProcess& process, const std::string& what,
                    const std::string& path = "/-/ready") {
  const bool ready = Eventually(kStartTime, [&] {
    const auto answer = HttpGet(port, path);
    return answer && answer->status == 200;
  });
  // Thrown out of the constructor with the process's output, so that the test fails here and not
  // at a later query.
  if (!ready) throw std::runtime_error(what + " did not start: " + process.Output());
}

std::string Written(const TempFolder& folder, const std::string& name, const std::string& text) {
  const std::string path = folder.File(name);
  // The file is closed at the end of this statement, so the configuration is complete before the
  // server is started with its path.
  std::ofstream(path) << text;
  return path;
}

}  // namespace

std::vector<std::string> Devices(const std::vector<Series>& series) {
  std::vector<std::string> devices;
  for (const Series& one : series) {
    const auto device = one.labels.find("device");
    // A series without a device label counts as an empty string, and duplicates stay, so
    // unexpected series show up in comparisons.
    devices.push_back(device == one.labels.end() ? std::string() : device->second);
  }
  std::sort(devices.begin(), devices.end());
  return devices;
}

std::string PercentEncoded(const std::string& text) {
  std::string encoded;
  // Unsigned, because isalnum is undefined for negative values. A space becomes %20 and an equals
  // sign %3D.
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

// The port goes into the arguments of process_, so port_ has to be initialised first. Servers
// sharing a folder need different names.
PrometheusServer::PrometheusServer(const TempFolder& folder, const std::string& name,
                                   const std::string& config)
    : port_(ovra_testing::FreePortPair()),
      process_({PROMETHEUS_PATH, "--config.file=" + Written(folder, name + ".yml", config),
                "--web.listen-address=127.0.0.1:" + std::to_string(port_),
                "--storage.tsdb.path=" + folder.File(name + "-tsdb"), "--log.level=warn"},
               folder.File(name + ".log")) {
  WaitUntilReady(port_, process_, name);
}

std::vector<Series> InstantQuery(int port, const std::string& query) {
  std::vector<Series> series;
  const auto answer = HttpGet(port, "/api/v1/query?query=" + PercentEncoded(query));
  if (!answer || answer->status != 200) return series;
  const json result = json::parse(answer->body, nullptr, false);
  if (result.is_discarded() || result.value("status", "") != "success") return series;
  for (const json& item : result["data"]["result"]) {
    Series one;
    for (const auto& [label, value] : item["metric"].items()) {
      one.labels[label] = value.get<std::string>();
    }
    // The value is a pair of time and number, the number as text.
    one.value = std::stod(item["value"][1].get<std::string>());
    series.push_back(std::move(one));
  }
  return series;
}

std::vector<Series> PrometheusServer::Query(const std::string& query) const {
  return InstantQuery(port_, query);
}

std::map<std::string, std::string> PrometheusServer::TargetErrors() const {
  std::map<std::string, std::string> errors;
  const auto answer = HttpGet(port_, "/api/v1/targets?state=active");
  if (!answer || answer->status != 200) return errors;
  const json result = json::parse(answer->body, nullptr, false);
  if (result.is_discarded() || !result.contains("data")) return errors;
  for (const json& target : result["data"]["activeTargets"]) {
    // Not scraped yet, so it is left out; an empty error in the map therefore means that the last
    // scrape worked. Targets of the same job share one entry, and the last one wins.
    if (target.value("health", "") == "unknown") continue;
    errors[target["labels"].value("job", "")] = target.value("lastError", "");
  }
  return errors;
}

// The file names are fixed, so a folder can serve only one Alertmanager.
AlertmanagerServer::AlertmanagerServer(const TempFolder& folder, const std::string& config)
    : port_(ovra_testing::FreePortPair()),
      process_({ALERTMANAGER_PATH,
                "--config.file=" + Written(folder, "alertmanager.yml", config),
                "--storage.path=" + folder.File("alertmanager-data"),
                "--web.listen-address=127.0.0.1:" + std::to_string(port_),
                "--cluster.listen-address=", "--log.level=warn"},
               folder.File("alertmanager.log")) {
  WaitUntilReady(port_, process_, "alertmanager");
}

VictoriaMetricsServer::VictoriaMetricsServer(const TempFolder& folder)
    : port_(ovra_testing::FreePortPair()),
      process_({VICTORIA_METRICS_PATH, "-storageDataPath=" + folder.File("victoria-metrics-data"),
                "-httpListenAddr=127.0.0.1:" + std::to_string(port_), "-retentionPeriod=1d",
                // Samples are seen by queries as soon as they are written, not
                // half a minute later as the default keeps for late writers.
                "-search.latencyOffset=0s", "-search.disableCache", "-loggerLevel=WARN"},
               folder.File("victoria-metrics.log")) {
  WaitUntilReady(port_, process_, "victoria-metrics", "/health");
}

// VictoriaMetrics answers Prometheus's query API at the same path, so the parsing is shared.
std::vector<Series> VictoriaMetricsServer::Query(const std::string& query) const {
  return InstantQuery(port_, query);
}

}  // namespace ovra::monitor::testing
