// The exporter keeps the connections of its scrapes for the next ones, as a
// process: what it keeps is one descriptor per answering device and nothing
// for the others, a peer that fails every dial is dialled once a scrape, a
// device that restarted between scrapes answers the next one, and one that
// stops answering on its kept connection costs the scrape no more than the
// time-out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "fake_listeners.h"
#include "testing/free_port_pair.h"
#include "testing/process_info.h"

namespace ovra::monitor::testing {
namespace {

using ::testing::HasSubstr;
using ovra_testing::OpenDescriptors;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kGenerous{20000};

std::string Line(const std::string& name, const std::string& device, const std::string& value) {
  return name + "{device=\"" + device + "\"} " + value + "\n";
}

std::string Metrics(int port) {
  const auto answer = HttpGet(port, "/metrics");
  return answer ? answer->body : std::string();
}

// Every one of `devices` shows `up` ("0" or "1") in `metrics`.
bool AllShow(const std::string& metrics, const std::vector<std::string>& devices,
             const char* up) {
  for (const std::string& device : devices) {
    if (metrics.find(Line("ovra_device_up", device, up)) == std::string::npos) return false;
  }
  return true;
}

// Live devices beside a refusing address and a peer that takes connections
// and never answers: scrape after scrape the exporter holds one descriptor
// per live device and no more, dials the silent peer once a scrape and
// never between scrapes, and lets the descriptors go with the devices.
TEST(ExportKeptConnections, HoldsOneDescriptorPerLiveDeviceAndDialsTheOthersOnceAScrape) {
  TempFolder folder;
  constexpr size_t kLive = 6;
  std::vector<std::unique_ptr<StandInDevice>> live;
  std::vector<std::string> labels, arguments = {"--timeout", "2000"};
  for (const std::string& host : LoopbackHosts(kLive)) {
    live.push_back(std::make_unique<StandInDevice>(folder, host));
    labels.push_back(live.back()->Label());
    arguments.insert(arguments.end(), {"--device", labels.back()});
  }
  CountingListener silent("127.0.1.1");
  // What one dial of it costs: a one-shot query's connections.
  TestProcess query({OVRA_MONITOR_PATH, "query", "--timeout", "2000", "--device",
                     silent.address().Label()},
                    folder.File("query.out"));
  ASSERT_TRUE(query.Wait(kGenerous).has_value());
  const size_t per_dial = silent.TakeWaiting();
  ASSERT_GT(per_dial, 0u);
  const std::string refusing = "127.0.1.2:" + std::to_string(ovra_testing::FreePortPair());
  arguments.insert(arguments.end(),
                   {"--device", silent.address().Label(), "--device", refusing});
  ExporterProcess exporter(folder, arguments);
  const pid_t pid = exporter.process().pid();

  ASSERT_TRUE(AllShow(Metrics(exporter.port()), labels, "1"));
  ASSERT_EQ(silent.TakeWaiting(), 2 * per_dial);
  // At least the kept set: sockets of the failed dials may still be closing.
  const size_t held = OpenDescriptors(pid);
  for (int scrape = 2; scrape <= 4; ++scrape) {
    const std::string metrics = Metrics(exporter.port());
    EXPECT_TRUE(AllShow(metrics, labels, "1")) << metrics;
    EXPECT_TRUE(AllShow(metrics, {silent.address().Label(), refusing}, "0")) << metrics;
    EXPECT_EQ(silent.TakeWaiting(), per_dial * static_cast<size_t>(scrape + 1))
        << "scrape " << scrape;
    EXPECT_TRUE(Eventually(kGenerous, [&] { return OpenDescriptors(pid) <= held; }))
        << OpenDescriptors(pid) << " descriptors after scrape " << scrape << ", " << held
        << " kept";
  }

  for (auto& device : live) device->process().Signal(SIGTERM);
  for (auto& device : live) ASSERT_EQ(device->process().Wait(kGenerous), 0);
  ASSERT_TRUE(AllShow(Metrics(exporter.port()), labels, "0"));
  EXPECT_TRUE(Eventually(kGenerous, [&] { return OpenDescriptors(pid) <= held - kLive; }))
      << OpenDescriptors(pid) << " descriptors, " << held << " while " << kLive
      << " devices were kept";
}

// A device that restarts between two scrapes: the exporter learns that the
// kept connection is lost and dials afresh in the next scrape, which the
// device answers, well before the time-out that an exchange over the dead
// connection would wait.
TEST(ExportKeptConnections, DeviceThatRestartsBetweenScrapesAnswersTheNext) {
  TempFolder folder;
  StandInDevice device(folder, "127.0.0.2");
  ExporterProcess exporter(folder, {"--device", device.Label(), "--timeout", "8000"});
  const pid_t pid = exporter.process().pid();
  ASSERT_THAT(Metrics(exporter.port()), HasSubstr(Line("ovra_device_up", device.Label(), "1")));
  const size_t held = OpenDescriptors(pid);

  device.process().Signal(SIGTERM);
  ASSERT_EQ(device.process().Wait(kGenerous), 0);
  // The kept connection's socket closes once the exporter has seen it go.
  ASSERT_TRUE(Eventually(kGenerous, [&] { return OpenDescriptors(pid) < held; }));
  StandInDevice again(folder, device);

  const auto started = Clock::now();
  EXPECT_THAT(Metrics(exporter.port()), HasSubstr(Line("ovra_device_up", device.Label(), "1")));
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(4));
}

// A kept device that stops answering (its process stopped, its sockets
// open) costs the scrape the time-out, while the other device answers; once
// it answers again it is dialled afresh and back up.
TEST(ExportKeptConnections, DeviceThatStopsAnsweringCostsNoMoreThanTheTimeOut) {
  TempFolder folder;
  StandInDevice stopping(folder, "127.0.0.2");
  StandInDevice steady(folder, "127.0.0.3");
  ExporterProcess exporter(folder, {"--device", stopping.Label(), "--device", steady.Label(),
                                    "--timeout", "1500"});
  ASSERT_TRUE(AllShow(Metrics(exporter.port()), {stopping.Label(), steady.Label()}, "1"));

  stopping.process().Signal(SIGSTOP);
  for (int scrape = 0; scrape < 2; ++scrape) {  // over the kept connection, then a dial
    const auto started = Clock::now();
    const std::string metrics = Metrics(exporter.port());
    // The time-out, and as much again for a loaded machine.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3)) << "scrape " << scrape;
    EXPECT_THAT(metrics, HasSubstr(Line("ovra_device_up", stopping.Label(), "0")));
    EXPECT_THAT(metrics, HasSubstr(Line("ovra_device_up", steady.Label(), "1")));
  }
  stopping.process().Signal(SIGCONT);
  EXPECT_TRUE(Eventually(kGenerous, [&] {
    return AllShow(Metrics(exporter.port()), {stopping.Label(), steady.Label()}, "1");
  }));
}

}  // namespace
}  // namespace ovra::monitor::testing
