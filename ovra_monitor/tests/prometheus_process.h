// Debian's Prometheus server, Alertmanager and VictoriaMetrics (the
// long-term store) as child processes of a test:
// loopback only, storage in the test's temporary folder, stopped and reaped
// when the object goes.
#ifndef OVRA_MONITOR_TESTS_PROMETHEUS_PROCESS_H_
#define OVRA_MONITOR_TESTS_PROMETHEUS_PROCESS_H_

#include <map>
#include <string>
#include <vector>

#include "export_test_support.h"

namespace ovra::monitor::testing {

// One series of a query's instant vector.
struct Series {
  std::map<std::string, std::string> labels;
  double value = 0;
};

// The device labels of `series`, sorted, one entry per series.
std::vector<std::string> Devices(const std::vector<Series>& series);

// `text` with every byte but letters, digits and "_.-" percent-encoded.
std::string PercentEncoded(const std::string& text);

// The instant vector of `query` asked at /api/v1/query of the server on
// 127.0.0.1:`port`; empty when the query failed.
std::vector<Series> InstantQuery(int port, const std::string& query);

class PrometheusServer {
 public:
  // Writes `config` (prometheus.yml's text) as `name`.yml into `folder` and
  // starts the server with it on a free port, its storage in `folder`.
  // Throws std::runtime_error when it is not ready within a minute.
  PrometheusServer(const TempFolder& folder, const std::string& name, const std::string& config);

  int port() const { return port_; }
  // The instant vector of `query`; empty when the query failed.
  std::vector<Series> Query(const std::string& query) const;
  // Each active target's job with the error of its last scrape ("" if none).
  std::map<std::string, std::string> TargetErrors() const;

 private:
  int port_;
  TestProcess process_;
};

class AlertmanagerServer {
 public:
  // The same for Alertmanager with `config` (alertmanager.yml's text), its
  // clustering off.
  AlertmanagerServer(const TempFolder& folder, const std::string& config);

  int port() const { return port_; }

 private:
  int port_;
  TestProcess process_;
};

// A single-node store that takes Prometheus's remote_write at
// RemoteWriteUrl() and answers PromQL queries.
class VictoriaMetricsServer {
 public:
  // Starts it on a free port, its storage in `folder`. Throws
  // std::runtime_error when it is not ready within a minute.
  explicit VictoriaMetricsServer(const TempFolder& folder);

  std::string RemoteWriteUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1/write";
  }
  // The instant vector of `query`; empty when the query failed.
  std::vector<Series> Query(const std::string& query) const;

 private:
  int port_;
  TestProcess process_;
};

}  // namespace ovra::monitor::testing

#endif  // OVRA_MONITOR_TESTS_PROMETHEUS_PROCESS_H_
