// The exporter the way operators run it with Debian's Prometheus: promtool's
// verdict on what it serves, devices from file-based service discovery
// scraped through /probe, two Prometheus servers sharing the devices with a
// third federating them, and the shipped alerts delivered by Alertmanager.
// Everything listens on loopback and scrapes once a second.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "export_test_support.h"
#include "prometheus_process.h"
#include "testing/child_process.h"

namespace ovra::monitor::testing {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// An upper bound for a wait and not a pause: Eventually returns as soon as its condition holds,
// which the ten-second checks below rely on.
constexpr milliseconds kGenerous{60000};

// The relabelling that sends Prometheus's targets, devices, to the
// exporter's /probe: the rules of the operator guide's recipe.
std::string ProbeRelabelRules(int exporter_port) {
  return "      - source_labels: [__address__]\n"
         "        target_label: __param_target\n"
         "      - source_labels: [__param_target]\n"
         "        target_label: instance\n"
         "      - target_label: __address__\n"
         "        replacement: 127.0.0.1:" +
         std::to_string(exporter_port) + "\n";
}

// The text ends inside the global block, so a caller can go on with further global keys indented
// by two spaces, as the shards do with external_labels, or begin a new top-level key.
std::string Global() {
  return "global:\n"
         "  scrape_interval: 1s\n"
         "  scrape_timeout: 1s\n"
         "  evaluation_interval: 1s\n";
}

// Gives a YAML list on one line: a and b become ['a', 'b'], and no items give []. Items are not
// escaped, so they must not contain a single quote.
std::string QuotedList(const std::vector<std::string>& items) {
  std::string list;
  for (const std::string& item : items) list += (list.empty() ? "'" : ", '") + item + "'";
  return "[" + list + "]";
}

// Works on a copy. Devices returns its labels sorted, so an expected list has to be sorted before
// the two are compared.
std::vector<std::string> Sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

// Devices on their own loopback addresses.
std::vector<std::unique_ptr<StandInDevice>> StartDevices(const TempFolder& folder, size_t count) {
  // Held by pointer so that a test can later replace a single device by a new one, as the
  // Alertmanager test does.
  std::vector<std::unique_ptr<StandInDevice>> devices;
  for (const std::string& host : LoopbackHosts(count)) {
    devices.push_back(std::make_unique<StandInDevice>(folder, host));
  }
  return devices;
}

std::vector<std::string> Labels(const std::vector<std::unique_ptr<StandInDevice>>& devices) {
  std::vector<std::string> labels;
  for (const auto& device : devices) labels.push_back(device->Label());
  return labels;
}

// promtool check metrics on `text`: what it prints and its exit status.
std::pair<std::string, std::optional<int>> CheckMetrics(const TempFolder& folder,
                                                        const std::string& text) {
  const std::string path = folder.File("metrics.txt");
  // The temporary stream is flushed and closed at the end of this statement, before promtool opens
  // the file. Each call overwrites the same file, which works because the call waits for promtool
  // to end.
  std::ofstream(path) << text;
  // The shell is needed only to redirect the file to standard input, and exec then puts promtool
  // in its place. The path is not quoted, so it must hold no spaces or shell characters.
  ovra_testing::ChildProcess promtool(
      {"/bin/sh", "-c", std::string("exec ") + PROMTOOL_PATH + " check metrics < " + path}, {});
  const std::optional<int> status = promtool.Wait(Clock::now() + kGenerous);
  return {promtool.output(), status};
}

TEST(PrometheusOperations, PromtoolFindsNothingToSayAndProbesAskOneDevice) {
  TempFolder folder;
  StandInDevice kept(folder, "127.0.0.2");
  StandInDevice probed(folder, "127.0.0.3");
  // No device of this test runs at this address, so it plays the device that is down.
  const std::string dead = "127.0.0.4:9";
  ExporterProcess exporter(folder, {"--device", kept.Label(), "--device", dead});

  // The first request for /metrics, on which the check for ovra_exporter_scrapes_total 1 below
  // depends: an earlier one would raise the count.
  const auto metrics = HttpGet(exporter.port(), "/metrics");
  ASSERT_TRUE(metrics);
  // A device just started may answer before its first sample is taken.
  std::optional<HttpAnswer> probe;
  // The CPU count is missing until the device has a sample, so its presence ends the wait. The
  // last answer stays in probe for the checks that follow.
  ASSERT_TRUE(Eventually(kGenerous, [&] {
    probe = HttpGet(exporter.port(), "/probe?target=" + probed.Label());
    return probe && probe->body.find("ovra_device_cpus{") != std::string::npos;
  })) << (probe ? probe->body : "no answer");
  const auto dead_probe = HttpGet(exporter.port(), "/probe?target=" + dead);
  ASSERT_TRUE(dead_probe);
  for (const HttpAnswer* answer :
       std::initializer_list<const HttpAnswer*>{&*metrics, &*probe, &*dead_probe}) {
    // A dead device is answered with 200 as well: its state is told by ovra_device_up 0 in the
    // body and not by an HTTP error.
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->content_type, "text/plain; version=0.0.4; charset=utf-8");
    // Passes only if promtool printed nothing and ended with 0; a missing exit status compares
    // unequal too.
    EXPECT_EQ(CheckMetrics(folder, answer->body), std::make_pair(std::string(), std::optional(0)))
        << answer->body;
  }

  // The probed device alone, labelled as /metrics labels its devices, with
  // its identity; none of the exporter's own families.
  const std::string device = "{device=\"" + probed.Label() + "\"}";
  // The brace closes right after the device label, so this also checks that the series has no
  // other label.
  EXPECT_THAT(probe->body, HasSubstr("ovra_device_up" + device + " 1\n"));
  EXPECT_THAT(probe->body, HasSubstr("ovra_device_cpus" + device));
  EXPECT_THAT(probe->body, HasSubstr("ovra_device_info{device=\"" + probed.Label() +
                                     "\",id=\"02:00:"));
  EXPECT_THAT(probe->body, Not(HasSubstr(kept.Label())));
  EXPECT_THAT(probe->body, Not(HasSubstr("ovra_exporter_")));
  EXPECT_THAT(dead_probe->body, HasSubstr("ovra_device_up{device=\"" + dead + "\"} 0\n"));
  // /metrics keeps to its own list.
  EXPECT_THAT(metrics->body, HasSubstr("ovra_device_up{device=\"" + kept.Label() + "\"} 1\n"));
  EXPECT_THAT(metrics->body, Not(HasSubstr(probed.Label())));
  EXPECT_THAT(metrics->body, HasSubstr("ovra_exporter_scrapes_total 1\n"));

  const auto outside = HttpGet(exporter.port(), "/probe?target=10.0.0.1");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 403);
  EXPECT_EQ(outside->body, "target 10.0.0.1 is outside --probe-allow 127.0.0.0/8\n");
}

TEST(PrometheusOperations, DevicesFromFileServiceDiscoveryComeAndGo) {
  TempFolder folder;
  const auto devices = StartDevices(folder, 2);
  const std::string first = devices[0]->Label(), second = devices[1]->Label();
  // The exporter is given no devices of its own; it learns of each from the target parameter of a
  // probe.
  ExporterProcess exporter(folder, {});
  const std::string targets = folder.File("devices.yml");
  // Written whole and then renamed, as service discovery files should be.
  const auto write_targets = [&](const std::vector<std::string>& labels) {
    // The stream closes the new file at the end of this statement, so the rename puts complete
    // contents in place in one step and Prometheus cannot read a half-written list.
    std::ofstream(targets + ".new") << "- targets: " << QuotedList(labels)
                                    << "\n  labels: {site: lab}\n";
    std::filesystem::rename(targets + ".new", targets);
  };
  write_targets({first});
  PrometheusServer prometheus(folder, "prometheus",
                              Global() +
                                  "scrape_configs:\n"
                                  "  - job_name: ovra\n"
                                  "    metrics_path: /probe\n"
                                  "    file_sd_configs:\n"
                                  "      - files: ['" + targets + "']\n" +
                                  "    relabel_configs:\n" + ProbeRelabelRules(exporter.port()));

  std::vector<Series> up;
  ASSERT_TRUE(Eventually(kGenerous, [&] {
    up = prometheus.Query("ovra_device_up == 1");
    return Devices(up) == std::vector<std::string>{first};
  })) << exporter.process().Output();
  // The instance is the device and not the exporter that was really scraped, which shows that the
  // relabelling worked. The site label comes from the targets file.
  EXPECT_EQ(up[0].labels["instance"], first);
  EXPECT_EQ(up[0].labels["site"], "lab");

  // Added without a restart or signal of anything: scraped within 10 s.
  write_targets({first, second});
  // Taken once the new list is in place. The wait allows a minute but the check afterwards only
  // ten seconds, so a late pickup is told apart from one that never comes.
  auto written = Clock::now();
  ASSERT_TRUE(Eventually(kGenerous, [&] {
    return Devices(prometheus.Query("ovra_device_up == 1")) == Sorted({first, second});
  }));
  EXPECT_LT(Clock::now() - written, std::chrono::seconds(10));

  write_targets({second});
  written = Clock::now();
  ASSERT_TRUE(Eventually(kGenerous, [&] {
    // Without the comparison to 1, a device reported as down would still be listed, so the removed
    // device's series has to be gone and not merely 0. Prometheus marks the series of a removed
    // target as stale, which ends them in instant queries.
    return Devices(prometheus.Query("ovra_device_up")) == std::vector<std::string>{second};
  }));
  EXPECT_LT(Clock::now() - written, std::chrono::seconds(10));
}

// The shipped rules with every `for` shortened to a second.
std::string RulesWithShortFor() {
  std::ifstream in(OVRA_RULES_PATH);
  std::stringstream rules;
  rules << in.rdbuf();
  // A rule with "for: 5m" gets "for: 1s", so that its alert fires within the test's waits; the
  // rest of the rules stays as shipped.
  return std::regex_replace(rules.str(), std::regex("for: [0-9]+[smh]"), "for: 1s");
}

// Two shards split the devices by `hashmod` and evaluate the shipped rules;
// a third server federates the devices' series, and both shards write
// everything to one long-term store, which holds every device's series
// exactly once (each shard's series carry the shard's label, so a device
// scraped by both would show twice) and the alert of a stopped device.
TEST(PrometheusOperations, TwoShardsSplitTheDevicesForAFederationAndALongTermStore) {
  TempFolder folder;
  auto devices = StartDevices(folder, 6);
  const std::vector<std::string> all = Sorted(Labels(devices));
  // The exporter's wait for a device has to end within the scrape timeout of one second, so that a
  // stopped device is still reported as down instead of the whole scrape failing.
  ExporterProcess exporter(folder, {"--timeout", "500"});
  // Started before the shards, whose configuration needs its address, and, being declared earlier,
  // destroyed after them.
  const VictoriaMetricsServer store(folder);
  std::ofstream(folder.File("rules.yml")) << RulesWithShortFor();
  std::vector<std::unique_ptr<PrometheusServer>> shards;
  for (int shard = 0; shard < 2; ++shard) {
    // Both shards get the full list of targets. The hash of a device's address modulo 2 gives 0 or
    // 1, and a shard keeps only the targets with its own number. This has to come before the probe
    // rules, which give all targets the exporter's address: hashed after that, every device would
    // land in the same shard. Prometheus drops labels that begin with two underscores after
    // relabelling, so __tmp_shard reaches no series.
    shards.push_back(std::make_unique<PrometheusServer>(
        folder, "shard" + std::to_string(shard),
        Global() +
            "  external_labels:\n"
            "    shard: '" + std::to_string(shard) + "'\n"
            "rule_files: ['" + folder.File("rules.yml") + "']\n"
            "remote_write:\n"
            "  - url: " + store.RemoteWriteUrl() + "\n"
            "scrape_configs:\n"
            "  - job_name: ovra\n"
            "    metrics_path: /probe\n"
            "    static_configs:\n"
            "      - targets: " + QuotedList(all) + "\n" +
            "    relabel_configs:\n"
            "      - source_labels: [__address__]\n"
            "        modulus: 2\n"
            "        target_label: __tmp_shard\n"
            "        action: hashmod\n"
            "      - source_labels: [__tmp_shard]\n"
            "        regex: '" + std::to_string(shard) + "'\n"
            "        action: keep\n" +
            ProbeRelabelRules(exporter.port())));
  }
  // honor_labels keeps labels such as job and instance as the shards recorded them, where
  // Prometheus would otherwise put its own in their place. The match takes only the device series.
  PrometheusServer federation(
      folder, "federation",
      Global() +
          "scrape_configs:\n"
          "  - job_name: federate\n"
          "    honor_labels: true\n"
          "    metrics_path: /federate\n"
          "    params:\n"
          "      'match[]': ['{__name__=~\"ovra_device_.*\"}']\n"
          "    static_configs:\n"
          "      - targets: " +
          QuotedList({"127.0.0.1:" + std::to_string(shards[0]->port()),
                      "127.0.0.1:" + std::to_string(shards[1]->port())}) +
          "\n");

  std::vector<std::string> first, second;
  // The two lists are joined without removing duplicates, so they equal the full list only if each
  // device is in exactly one shard. How the six are divided depends on the hash; four and two
  // passes, and so does six and none.
  ASSERT_TRUE(Eventually(kGenerous, [&] {
    first = Devices(shards[0]->Query("ovra_device_up == 1"));
    second = Devices(shards[1]->Query("ovra_device_up == 1"));
    std::vector<std::string> both = first;
    both.insert(both.end(), second.begin(), second.end());
    return Sorted(both) == all;
  })) << exporter.process().Output();
  // Each device scraped by exactly one of them, ever.
  EXPECT_TRUE(Devices(shards[0]->Query("count_over_time(ovra_device_up[1h])")) == first);
  EXPECT_TRUE(Devices(shards[1]->Query("count_over_time(ovra_device_up[1h])")) == second);

  EXPECT_TRUE(Eventually(kGenerous, [&] {
    return Devices(federation.Query("ovra_device_up == 1")) == all &&
           Devices(federation.Query("ovra_device_cpus")) == all;
  }));
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    return Devices(store.Query("ovra_device_up == 1")) == all &&
           Devices(store.Query("ovra_device_cpus")) == all;
  })) << "the store has " << store.Query("ovra_device_up").size() << " series of ovra_device_up";
  // Once each, over all the time stored so far.
  EXPECT_EQ(Devices(store.Query("last_over_time(ovra_device_up[1h])")), all);

  const std::string stopped = devices[0]->Label();
  devices[0]->process().Signal(SIGTERM);
  // The device has to end by itself, with status 0, before its alert is awaited.
  ASSERT_EQ(devices[0]->process().Wait(kGenerous), 0);
  const std::string firing = "ALERTS{alertname=\"OvraDeviceDown\",alertstate=\"firing\"}";
  // Only the shard that scraped the device has the series to raise its alert. The two lists
  // together hold all devices, so one missing from the first is in the second.
  const auto& owner = std::find(first.begin(), first.end(), stopped) != first.end() ? shards[0]
                                                                                      : shards[1];
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    return Devices(owner->Query(firing)) == std::vector<std::string>{stopped};
  }));
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    // Prometheus records its alerts as a series named ALERTS, so remote write carries them to the
    // store like any other.
    return Devices(store.Query(firing)) == std::vector<std::string>{stopped};
  }));
}

// An HTTP receiver of Alertmanager's webhook notifications.
class WebhookReceiver {
 public:
  WebhookReceiver() {
    server_.Post("/alerts", [this](const httplib::Request& request, httplib::Response&) {
      // With exceptions turned off, a body that is not JSON gives a discarded value, which is then
      // left out. The response is left untouched, which httplib sends as status 200, so
      // Alertmanager takes the notification as delivered.
      const json notification = json::parse(request.body, nullptr, false);
      std::lock_guard<std::mutex> lock(mu_);
      if (!notification.is_discarded() && notifications_.size() < kMaxNotifications) {
        notifications_.push_back(notification);
      }
    });
    // Binding before the thread starts means that the port is known when the constructor returns,
    // ready to be written into Alertmanager's configuration.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~WebhookReceiver() {
    // Stopping the server makes the listening call return; joining first would wait forever.
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  // Whether an alert `status` ("firing" or "resolved") of `alertname` for
  // `device` has arrived, naming the device in its summary.
  bool Received(const std::string& status, const std::string& alertname,
                const std::string& device) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const json& notification : notifications_) {
      // One notification can carry several alerts, some firing and some resolved, so the status is
      // read from the alert itself. Missing fields read as empty and do not match.
      for (const json& alert : notification.value("alerts", json::array())) {
        const json labels = alert.value("labels", json::object());
        if (alert.value("status", "") == status && labels.value("alertname", "") == alertname &&
            labels.value("device", "") == device &&
            alert["annotations"].value("summary", "").find(device) != std::string::npos) {
          return true;
        }
      }
    }
    return false;
  }
  // Every notification so far, for failure messages.
  std::string All() {
    std::lock_guard<std::mutex> lock(mu_);
    return json(notifications_).dump();
  }

 private:
  // Bounds the memory used; notifications beyond this number are dropped.
  static constexpr size_t kMaxNotifications = 1000;

  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
  // Guards notifications_, which the server's threads fill while the test reads it.
  std::mutex mu_;
  std::vector<json> notifications_;
};

TEST(PrometheusOperations, AlertmanagerDeliversDeviceDownAndItsResolution) {
  TempFolder folder;
  auto devices = StartDevices(folder, 2);
  const std::string stopped = devices[0]->Label(), running = devices[1]->Label();
  ExporterProcess exporter(folder, {"--device", stopped, "--device", running, "--timeout", "500"});
  WebhookReceiver receiver;
  // Grouping by device gives each device its own notification, the one-second waits keep delivery
  // short, and send_resolved is what makes the end of an alert arrive too.
  AlertmanagerServer alertmanager(folder,
                                  "route:\n"
                                  "  receiver: webhook\n"
                                  "  group_by: [alertname, device]\n"
                                  "  group_wait: 1s\n"
                                  "  group_interval: 1s\n"
                                  "  repeat_interval: 1h\n"
                                  "receivers:\n"
                                  "  - name: webhook\n"
                                  "    webhook_configs:\n"
                                  "      - url: http://127.0.0.1:" +
                                      std::to_string(receiver.port()) +
                                      "/alerts\n"
                                      "        send_resolved: true\n");
  std::ofstream(folder.File("rules.yml")) << RulesWithShortFor();
  // Here Prometheus scrapes the exporter's own /metrics without relabelling, so only the device
  // label tells the devices apart.
  PrometheusServer prometheus(
      folder, "prometheus",
      Global() + "rule_files: ['" + folder.File("rules.yml") +
          "']\n"
          "alerting:\n"
          "  alertmanagers:\n"
          "    - static_configs:\n"
          "        - targets: ['127.0.0.1:" +
          std::to_string(alertmanager.port()) +
          "']\n"
          "scrape_configs:\n"
          "  - job_name: ovra\n"
          "    static_configs:\n"
          "      - targets: ['127.0.0.1:" +
          std::to_string(exporter.port()) + "']\n");
  // Both devices have to be seen up first, so that the alert below comes from the stop and not
  // from a slow start.
  ASSERT_TRUE(Eventually(kGenerous, [&] {
    return Devices(prometheus.Query("ovra_device_up == 1")) == Sorted({stopped, running});
  })) << exporter.process().Output();

  devices[0]->process().Signal(SIGTERM);
  // The old process must be gone before its successor is started.
  ASSERT_TRUE(devices[0]->process().Wait(kGenerous));
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    return receiver.Received("firing", "OvraDeviceDown", stopped);
  })) << receiver.All();
  // The new device is built from the old one, which is destroyed only by the assignment, after the
  // constructor has read it. The alert can resolve only if the device returns under the same
  // label.
  devices[0] = std::make_unique<StandInDevice>(folder, *devices[0]);
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    return receiver.Received("resolved", "OvraDeviceDown", stopped);
  })) << receiver.All();
  // Checked last, so that it covers the whole run: the device left running must not have raised an
  // alert at any point so far.
  EXPECT_FALSE(receiver.Received("firing", "OvraDeviceDown", running)) << receiver.All();
}

}  // namespace
}  // namespace ovra::monitor::testing
