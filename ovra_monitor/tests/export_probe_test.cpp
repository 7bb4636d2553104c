// What /probe takes from its request before it asks a device: the networks
// it may ask, the time-out Prometheus leaves it, and the requests it turns
// away; and how probes of one device at once ask it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "core/device_address.h"
#include "export/ipv4_network.h"
#include "export/probe_handler.h"
#include "export/scrape_timeout.h"
#include "scripted_device.h"

namespace ovra::monitor {
namespace {

using std::chrono::milliseconds;

TEST(ExportIpv4Network, Parse) {
  const struct {
    const char* text;
    std::optional<std::string> network;  // as ToString shows it
  } cases[] = {
      {"10.0.0.0/8", "10.0.0.0/8"},
      {"192.168.1.7", "192.168.1.7/32"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"255.255.255.255/32", "255.255.255.255/32"},
      {"10.1.2.3/8", std::nullopt},  // bits past the prefix
      {"10.0.0.0/33", std::nullopt},
      {"10.0.0.0/", std::nullopt},
      {"10.0.0.0/08", std::nullopt},
      {"10.0.0/8", std::nullopt},
      {"10.0.0.0.0/8", std::nullopt},
      {"256.0.0.0/8", std::nullopt},
      {"010.0.0.0/8", std::nullopt},
      {" 10.0.0.0/8", std::nullopt},
      {"10.0.0.0/8 ", std::nullopt},
      {"-1.0.0.0/8", std::nullopt},
      {"", std::nullopt},
      {"localhost", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<Ipv4Network> network = ParseIpv4Network(c.text);
    EXPECT_EQ(network ? std::optional(network->ToString()) : std::nullopt, c.network) << c.text;
  }
}

TEST(ExportIpv4Network, ListsAndContains) {
  const auto networks = ParseIpv4Networks("10.0.0.0/8,192.168.1.0/24,127.0.0.1");
  ASSERT_TRUE(networks);
  ASSERT_EQ(networks->size(), 3u);
  const struct {
    const char* address;
    std::vector<bool> in;
  } cases[] = {
      {"10.0.0.0", {true, false, false}},
      {"10.255.255.255", {true, false, false}},
      {"11.0.0.0", {false, false, false}},
      {"192.168.1.200", {false, true, false}},
      {"192.168.2.1", {false, false, false}},
      {"127.0.0.1", {false, false, true}},
      {"127.0.0.2", {false, false, false}},
  };
  for (const auto& c : cases) {
    const uint32_t address = *ParseIpv4(c.address);
    for (size_t i = 0; i < networks->size(); ++i) {
      EXPECT_EQ((*networks)[i].Contains(address), c.in[i]) << c.address << " in " << i;
    }
  }
  EXPECT_TRUE(ParseIpv4Network("0.0.0.0/0")->Contains(*ParseIpv4("203.0.113.9")));
  for (const char* bad : {"", ",", "10.0.0.0/8,", ",10.0.0.0/8", "10.0.0.0/8,,127.0.0.1"}) {
    EXPECT_FALSE(ParseIpv4Networks(bad)) << bad;
  }
}

TEST(ExportScrapeTimeout, FromPrometheusHeader) {
  const struct {
    std::optional<std::string> header;
    int64_t ms;
  } cases[] = {
      {std::nullopt, 1000},
      {"10", 1000},    // Prometheus waits longer than --timeout
      {"1.2", 700},    // half a second left for the answer
      {"1", 500},
      {"0.6", 300},    // never more than half of a short time-out
      {"0.002", 1},
      {"0", 1000},     // not a time-out: ignored
      {"-3", 1000},
      {"nan", 1000},
      {"inf", 1000},
      {"1e999", 1000},
      {"", 1000},
      {"2s", 1000},
      {" 2", 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScrapeTimeout(milliseconds(1000), c.header).count(), c.ms) << c.header.value_or("-");
  }
}

// A resolver that knows two names and fails for the rest.
Result<std::string> FakeResolve(const std::string& host, Deadline) {
  if (host == "lab-device") return std::string("10.1.4.5");
  if (host == "elsewhere") return std::string("192.168.1.1");
  if (IsIpv4Address(host)) return host;
  return Error{"cannot resolve " + host + " (Name or service not known)"};
}

TEST(ExportProbe, RequestsTurnedAwayBeforeAsking) {
  const DeviceNames names;
  ProbeHandler probe(*ParseIpv4Networks("127.0.0.0/8,10.1.0.0/16"), milliseconds(100), names,
                     FakeResolve);
  const struct {
    std::vector<std::string> targets;
    int status;
    const char* body;
  } cases[] = {
      {{}, 400, "a probe needs exactly one target: /probe?target=ADDR[:PORT]\n"},
      {{"127.0.0.2", "127.0.0.3"}, 400,
       "a probe needs exactly one target: /probe?target=ADDR[:PORT]\n"},
      {{"not a device\n\x1b[2J"}, 400,
       "the target is not ADDR[:PORT] (a numeric IPv4 address or a host name)\n"},
      {{"127.0.0.2:0"}, 400,
       "the target is not ADDR[:PORT] (a numeric IPv4 address or a host name)\n"},
      {{""}, 400, "the target is not ADDR[:PORT] (a numeric IPv4 address or a host name)\n"},
      {{"elsewhere:6000"}, 403,
       "target elsewhere (192.168.1.1) is outside --probe-allow 127.0.0.0/8,10.1.0.0/16\n"},
      {{"10.2.0.1:6000"}, 403,
       "target 10.2.0.1 is outside --probe-allow 127.0.0.0/8,10.1.0.0/16\n"},
      {{"192.168.1.1"}, 403,
       "target 192.168.1.1 is outside --probe-allow 127.0.0.0/8,10.1.0.0/16\n"},
  };
  for (const auto& c : cases) {
    const ProbeReply reply = probe.Handle(ProbeRequest{c.targets, std::nullopt});
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
  }
}

// A name that does not resolve is a device down, labelled by its name, with
// the resolver's reason counted as unreachable.
TEST(ExportProbe, NameThatDoesNotResolveIsDown) {
  const DeviceNames names;
  ProbeHandler probe(*ParseIpv4Networks("0.0.0.0/0"), milliseconds(100), names, FakeResolve);
  const ProbeReply reply = probe.Handle(ProbeRequest{{"gone:6000"}, std::nullopt});
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("ovra_device_up{device=\"gone:6000\"} 0\n"), std::string::npos)
      << reply.body;
}

// Probes of one device at once share one query, so that clients cannot make
// the exporter hold more answers than there are devices; each still gets
// the device's families.
TEST(ExportProbe, ProbesOfOneDeviceAtOnceShareItsQuery) {
  std::atomic<int> asking{0};
  std::atomic<int> most_at_once{0};
  const testing::ScriptedDevice device(
      "127.0.0.2", testing::ScriptedDevice::Script([&](const monitor_virt::MonitorRequest&) {
        const int now = ++asking;
        int most = most_at_once.load();
        while (now > most && !most_at_once.compare_exchange_weak(most, now)) {
        }
        std::this_thread::sleep_for(milliseconds(200));  // a slow device
        --asking;
        return testing::Answer(testing::Samples(1, static_cast<uint64_t>(std::time(nullptr))));
      }));
  const DeviceNames names;
  ProbeHandler probe(*ParseIpv4Networks("127.0.0.0/8"), milliseconds(10000), names);
  const std::string target = device.address().Label();
  std::vector<ProbeReply> replies(8);
  std::vector<std::thread> probes;
  for (ProbeReply& reply : replies) {
    probes.emplace_back([&] { reply = probe.Handle(ProbeRequest{{target}, std::nullopt}); });
  }
  for (std::thread& thread : probes) thread.join();
  EXPECT_EQ(most_at_once, 1);
  for (const ProbeReply& reply : replies) {
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("ovra_device_up{device=\"" + target + "\"} 1\n"), std::string::npos)
        << reply.body;
  }
}

}  // namespace
}  // namespace ovra::monitor
