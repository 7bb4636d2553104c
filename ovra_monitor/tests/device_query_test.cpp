// The window query against devices in this process that serve scripted
// answers on loopback addresses, several at once.
#include "core/device_query.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/descriptor_budget.h"
#include "core/device_dial.h"
#include "core/kept_connections.h"
#include "fake_listeners.h"
#include "logger/vog.h"
#include "monitor_protocol/monitor_request.h"
#include "monitor_protocol/routes.h"
#include "scripted_device.h"
#include "testing/eventually.h"
#include "testing/free_port_pair.h"
#include "testing/process_info.h"
#include "virt_vm/monitor_virt.pb.h"
#include "wire/error_codes.h"

namespace ovra::monitor {
namespace {

using ovra_device::ServiceReply;
using tallix::ovra_service::Wyx;
using tallix::ovra_service::WyxClient;
using tallix::ovra_service::WyxClientParam;
using testing::Answer;
using testing::Samples;
using testing::ScriptedDevice;
using ovra_testing::Eventually;
using ovra_testing::OpenDescriptors;
using ovra_testing::OpenSockets;
using ovra_testing::Threads;

constexpr auto kTimeout = std::chrono::milliseconds(2000);

TEST(QueryDevices, EveryDeviceGetsItsOwnLabelledOutcome) {
  monitor_virt::MonitorResponse refused;
  refused.set_error_code(enums::errors::ERR_PARAMETER);
  // Two whole samples of each kind, then a CPU element cut in the middle.
  const std::string whole = Samples(2).SerializeAsString();
  const std::string cut = whole.substr(0, Samples(2).cpuusage(0).ByteSizeLong() + 2 + 5);

  ScriptedDevice good("127.0.0.2", Answer(Samples(3)));
  ScriptedDevice refusing("127.0.0.3", Answer(refused));
  ScriptedDevice garbled("127.0.0.4", ServiceReply{.status = 0, .payload = cut});
  ScriptedDevice unknown_cmd("127.0.0.5",
                             ServiceReply{.status = libwyx::wire::kErrL7UnknownCmd, .payload = ""});
  const DeviceAddress nobody{"127.0.0.6", ovra_testing::FreePortPair()};

  const std::vector<DeviceAddress> devices = {good.address(), refusing.address(),
                                              garbled.address(), unknown_cmd.address(), nobody};
  const auto windows = QueryDevices(devices, 1'699'999'400, 1'700'000'000, kTimeout);

  ASSERT_EQ(windows.size(), devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(windows[i].device, devices[i].Label());
    EXPECT_EQ(windows[i].from, 1'699'999'400);
    EXPECT_EQ(windows[i].to, 1'700'000'000);
  }
  EXPECT_EQ(good.start(), 1'699'999'400);

  EXPECT_EQ(windows[0].outcome, QueryOutcome::kOk);
  EXPECT_EQ(windows[0].error, "");
  ASSERT_EQ(windows[0].cpu.size(), 3u);
  EXPECT_EQ(windows[0].cpu[2].time, 1'700'000'002);
  EXPECT_EQ(windows[0].cpu[2].used_percent, 12);
  EXPECT_EQ(windows[0].cpu[2].cpu_count, 8);
  ASSERT_EQ(windows[0].memory.size(), 3u);
  EXPECT_EQ(windows[0].memory[0].used_bytes, 2e9);
  EXPECT_EQ(windows[0].memory[0].total_bytes, 8e9);
  ASSERT_EQ(windows[0].disk.size(), 3u);
  EXPECT_EQ(windows[0].disk[0].total_bytes, 1e11);

  EXPECT_EQ(windows[1].outcome, QueryOutcome::kRefused);
  EXPECT_EQ(windows[1].error, "ERR_PARAMETER");

  EXPECT_EQ(windows[2].outcome, QueryOutcome::kMalformed);
  EXPECT_EQ(windows[2].error, "malformed answer (" +
                                  std::to_string(Samples(2).cpuusage(0).ByteSizeLong() + 2) +
                                  " of " + std::to_string(cut.size()) + " bytes kept)");
  EXPECT_EQ(windows[2].cpu.size(), 1u);  // the cut second element is not made up

  EXPECT_EQ(windows[3].outcome, QueryOutcome::kRefused);
  EXPECT_EQ(windows[3].error, "ERR_L7_UNKNOWNCMD");

  EXPECT_EQ(windows[4].outcome, QueryOutcome::kUnreachable);
  EXPECT_EQ(windows[4].error.rfind("not reachable (", 0), 0u) << windows[4].error;

  EXPECT_EQ(WorstOutcome(windows), QueryOutcome::kMalformed);
}

// `rounds` samplings of each kind spread over [from, from + 59]: one a second
// for 60 rounds, many to a second beyond.
monitor_virt::MonitorResponse Flood(int rounds, uint64_t from) {
  monitor_virt::MonitorResponse response;
  for (int i = 0; i < rounds; ++i) response.MergeFrom(Samples(1, from + 60 * i / rounds));
  return response;
}

// What a device may make a query keep is bounded by the window, not by its
// answer: an answer far beyond what devices send is refused whole, and a
// window holds at most two samplings a second (here 71 s with the skew at
// both edges: 426 samples), the newest kept.
TEST(QueryDevices, AFloodingDeviceIsBoundedByTheWindow) {
  constexpr uint64_t kFrom = 1'700'000'000;
  const struct {
    const char* what;
    int rounds;
    QueryOutcome outcome;
    std::string error;
    size_t most_kept;
  } cases[] = {
      {"one a second", 60, QueryOutcome::kOk, "", 180},
      {"twice a second", 120, QueryOutcome::kOk, "", 360},
      {"fifty a second, in 170 KB", 3000, QueryOutcome::kMalformed,
       "more than 426 samples: kept the newest", 9000},
      {"in 570 KB", 10'000, QueryOutcome::kMalformed, "answer larger than 262144 bytes", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDevice device("127.0.0.2", Answer(Flood(c.rounds, kFrom)));
    const auto windows = QueryDevices({{device.address()}}, kFrom, kFrom + 60, kTimeout);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].outcome, c.outcome);
    EXPECT_EQ(windows[0].error, c.error);
    const size_t kept = windows[0].cpu.size() + windows[0].memory.size() + windows[0].disk.size();
    if (c.outcome == QueryOutcome::kOk) {
      EXPECT_EQ(kept, c.most_kept);
    } else {
      EXPECT_LE(kept, c.most_kept);
    }
  }
}

// Stand-in devices of one machine on one port share their identifier. Queried
// from two threads, each query must still reach the device it looked up,
// even when the other thread looks its device up in between.
TEST(QueryDevices, DevicesSharingAnIdentifierEachGetTheirOwnAnswer) {
  const uint16_t port = ovra_testing::FreePortPair();
  const ScriptedDevice a("127.0.0.2", Answer(Samples(1)), std::chrono::milliseconds(0), port);
  const ScriptedDevice b("127.0.0.3", Answer(Samples(2)), std::chrono::milliseconds(0), port);
  // Looks `device` up, lets the other thread look its own up, then connects
  // and asks; the number of CPU samples tells which device answered.
  std::latch looked_up(2);
  const auto query = [&](const DeviceAddress& device, int* cpu_samples) {
    WyxClient client(WyxClientParam{.connectCallback = nullptr,
                                    .routerEventCallback = nullptr,
                                    .prot = monitor_protocol::kMonitorProt});
    Result<std::shared_ptr<_WyxDeviceId>> id =
        LookUpDevice(client, device, std::chrono::steady_clock::now() + kTimeout);
    looked_up.arrive_and_wait();
    ASSERT_TRUE(id.ok()) << id.error();
    ASSERT_NE(client.CreateInstanceEx(*id, Wyx::TransferType::kDefault, 2000, nullptr), nullptr);
    const auto request = monitor_protocol::BuildWindowRequest(0, 1).SerializeAsString();
    ASSERT_GT(client.SyncSend({monitor_protocol::kMonitorCmdGroup, monitor_protocol::kMonitorCmd, request}, 2000), 0);
    std::vector<char> answer(64 * 1024);
    const int count = client.SyncRecv(answer, 2000);
    ASSERT_GE(count, 0);
    monitor_virt::MonitorResponse response;
    ASSERT_TRUE(response.ParseFromArray(answer.data(), count));
    *cpu_samples = response.cpuusage_size();
  };
  int from_a = 0;
  int from_b = 0;
  {
    std::jthread first(query, a.address(), &from_a);
    std::jthread second(query, b.address(), &from_b);
  }
  EXPECT_EQ(from_a, 1);
  EXPECT_EQ(from_b, 2);
}

TEST(QueryDevice, AnAnswerLargerThanTheFirstBufferArrivesWhole) {
  // About 200 KiB of samples: the first receive buffer is too small.
  ScriptedDevice big("127.0.0.2", Answer(Samples(3000)));
  const DeviceWindow window =
      QueryDevice(big.address(), 1'700'000'000, 1'700'003'000, kTimeout);  // the samples' window
  EXPECT_EQ(window.outcome, QueryOutcome::kOk) << window.error;
  EXPECT_EQ(window.cpu.size(), 3000u);
  EXPECT_EQ(window.disk.size(), 3000u);
}

TEST(QueryDevice, ADeviceThatDoesNotAnswerInTimeSaysSo) {
  ScriptedDevice slow("127.0.0.2", Answer(Samples(1)), std::chrono::milliseconds(1500));
  const DeviceWindow window = QueryDevice(slow.address(), 0, 1, std::chrono::milliseconds(300));
  EXPECT_EQ(window.outcome, QueryOutcome::kUnreachable);
  EXPECT_EQ(window.error, "no answer within the time-out (ERR_NET_TIMEOUT)");
  EXPECT_TRUE(window.cpu.empty());
}

// `count` addresses on loopback where nothing listens.
std::vector<DeviceAddress> Refusing(int count) {
  std::vector<DeviceAddress> devices;
  const uint16_t port = ovra_testing::FreePortPair();
  for (int i = 0; i < count; ++i) {
    devices.push_back({"127.0." + std::to_string(2 + i / 250) + "." + std::to_string(1 + i % 250),
                       port});
  }
  return devices;
}

// Everything a query of dead devices opened (sockets, library dialers,
// threads) is gone soon after it: nothing redials in the background.
TEST(QueryDevices, NothingOfAThousandDeadDevicesOutlivesTheQuery) {
  const size_t sockets = OpenSockets();
  const auto warm_up = QueryDevices(Refusing(1), 0, 1, kTimeout);  // the library's own threads
  // The wrapper's refusal records are written by the logger, whose system-log
  // writes may open a socket for a moment, and the library closes the
  // warm-up's sockets on a thread of its own: none may be left while
  // descriptors are counted.
  vog::Vogger::Flush();
  ASSERT_TRUE(Eventually(std::chrono::seconds(10), [&] { return OpenSockets() <= sockets; }))
      << OpenSockets() << " sockets open, " << sockets << " before the warm-up";
  const size_t descriptors = OpenDescriptors();
  const size_t threads = Threads();

  const auto started = std::chrono::steady_clock::now();
  const auto windows = QueryDevices(Refusing(1000), 0, 1, std::chrono::milliseconds(3000));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500))
      << "refusals end each query as they arrive";
  for (const DeviceWindow& window : windows) {
    ASSERT_EQ(window.error, "not reachable (ERR_NET_NOTCONNECTED)") << window.device;
  }
  vog::Vogger::Flush();
  EXPECT_TRUE(Eventually(std::chrono::seconds(2), [&] {
    return OpenDescriptors() <= descriptors && Threads() <= threads;
  })) << OpenDescriptors() << " descriptors, " << descriptors << " before; " << Threads()
      << " threads, " << threads << " before";
}

// Kept connections never exceed their limit: devices beyond it are asked one
// shot and still answer, and the connections of devices no longer asked go
// when the next round starts.
TEST(QueryDevices, KeptConnectionsStayWithinTheirLimit) {
  std::vector<std::unique_ptr<ScriptedDevice>> fleet;
  std::vector<DeviceAddress> devices;
  for (int i = 0; i < 5; ++i) {
    fleet.push_back(
        std::make_unique<ScriptedDevice>(fmt::format("127.0.1.{}", i + 1), Answer(Samples(1))));
    devices.push_back(fleet.back()->address());
  }
  KeptConnections kept(3);
  for (int round = 0; round < 2; ++round) {
    for (const DeviceWindow& window :
         QueryDevices(devices, 1'699'999'900, 1'700'000'000, kTimeout, kept)) {
      EXPECT_EQ(window.outcome, QueryOutcome::kOk) << window.device << ": " << window.error;
      EXPECT_FALSE(window.device_id.empty()) << window.device;
    }
    EXPECT_EQ(kept.size(), 3u) << "round " << round;
  }
  const std::vector<DeviceAddress> fewer(devices.begin(), devices.begin() + 1);
  QueryDevices(fewer, 1'699'999'900, 1'700'000'000, kTimeout, kept);
  EXPECT_EQ(kept.size(), 1u);
}

// A kept connection whose exchange fails for want of an answer is dropped,
// and the device dialled again in the same round while there is time: the
// second answer is the device's outcome, and its connection is kept.
TEST(QueryDevices, AKeptConnectionThatFailsIsDialledAgainInTheSameRound) {
  std::atomic<int> asked{0};
  // The second query is answered as if the network had failed.
  const ScriptedDevice device("127.0.0.2", [&](const monitor_virt::MonitorRequest&) {
    return ++asked == 2 ? ServiceReply{.status = enums::errors::ERR_NET_FAILED, .payload = ""}
                        : Answer(Samples(1));
  });
  KeptConnections kept(4);
  const std::vector<DeviceAddress> devices = {device.address()};
  for (int round = 0; round < 2; ++round) {
    const auto windows = QueryDevices(devices, 1'699'999'900, 1'700'000'000, kTimeout, kept);
    EXPECT_EQ(windows[0].outcome, QueryOutcome::kOk) << "round " << round << ": "
                                                     << windows[0].error;
    EXPECT_EQ(windows[0].error, "") << "round " << round;
    EXPECT_EQ(windows[0].cpu.size(), 1u) << "round " << round;
    EXPECT_EQ(kept.size(), 1u) << "round " << round;
  }
  EXPECT_EQ(asked.load(), 3);
}

// Lowers this process's soft limit on descriptors to `soft`, and returns the
// slots the query's budget has under it. Throws std::runtime_error when the
// limit cannot be set.
size_t SlotsUnderDescriptorLimit(rlim_t soft) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("getrlimit failed");
  limit.rlim_cur = soft;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("setrlimit failed");
  return QuerySlots();
}

// Kept connections and the queries beside them fit the descriptors the soft
// limit leaves, however many are kept, at limits small and large.
TEST(DescriptorBudget, KeptConnectionsAndQuerySlotsFitTheLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  for (const rlim_t soft : {rlim_t{64}, rlim_t{300}, rlim_t{1024}, rlim_t{20000}}) {
    if (soft > limit.rlim_max) continue;
    const size_t slots = SlotsUnderDescriptorLimit(soft);
    const size_t kept_limit = KeptConnectionLimit();
    EXPECT_GE(kept_limit, 1u) << soft;
    for (const size_t kept : {size_t{0}, kept_limit / 2, kept_limit}) {
      // Four descriptors a query in flight, one a kept connection, beside
      // what the process keeps for itself.
      EXPECT_LE(QuerySlots(kept) * 4 + kept, soft - std::min<rlim_t>(256, soft / 2))
          << soft << " " << kept;
      EXPECT_GE(QuerySlots(kept), 1u);
    }
    EXPECT_LE(QuerySlots(kept_limit), slots);
  }
}

// Devices whose turn comes with less time left than answers have been
// taking are not asked: they could only time out, and the query ends with the
// answers instead of at the deadline.
TEST(QueryDevices, NoDeviceIsAskedThatHasNoTimeLeftToAnswer) {
  const size_t slots = SlotsUnderDescriptorLimit(300);
  ASSERT_GE(slots, 2u);

  // Every answer takes D, and the time-out T lies between D and 2D: when the
  // first answer comes, less than D is left, so the devices after the first
  // round have too little time; load only makes that less. The first round
  // may start late on a crowded machine (the pool grows slower then), so
  // T - D is wide.
  constexpr auto kAnswerDelay = std::chrono::milliseconds(2000);
  constexpr auto kQueryTimeout = std::chrono::milliseconds(3800);
  // One device in this process stands for the fleet, each entry a query of
  // its own: it shares the lowered descriptor limit with the queries, which
  // the budget leaves half of it to; a listening pair per entry and the
  // answering side of every connection would not fit in that half.
  const ScriptedDevice device("127.0.1.1", Answer(Samples(1)), kAnswerDelay, 0, "scripted",
                              static_cast<int>(slots + 4));
  const std::vector<DeviceAddress> devices(slots + 4, device.address());
  const auto started = std::chrono::steady_clock::now();
  // A window that one answer covers: each device is asked once.
  const auto windows = QueryDevices(devices, 1'699'999'900, 1'700'000'000, kQueryTimeout);
  const auto took = std::chrono::steady_clock::now() - started;

  size_t answered = 0;
  size_t not_asked = 0;
  for (const DeviceWindow& window : windows) {
    if (window.outcome == QueryOutcome::kOk) {
      ++answered;
    } else {
      EXPECT_EQ(window.error, "not asked (too little time left for an answer)");
      ++not_asked;
    }
  }
  EXPECT_EQ(answered, slots);
  EXPECT_EQ(not_asked, 4u);
  EXPECT_EQ(device.queries(), static_cast<int>(slots));
  // Over after the first round, before the deadline that a query waiting
  // for the devices it did not ask would reach.
  EXPECT_LT(took, kQueryTimeout);
}

// Under a small descriptor limit, devices beyond the budget wait for a slot
// within the deadline instead of failing for want of descriptors.
TEST(QueryDevices, MoreSilentDevicesThanTheDescriptorBudgetNeverExhaustIt) {
  const size_t slots = SlotsUnderDescriptorLimit(300);
  ASSERT_LT(slots, 100u);

  const testing::SilentListener silent("127.0.0.2");
  const std::vector<DeviceAddress> devices(400, silent.address());
  const auto windows = QueryDevices(devices, 0, 1, std::chrono::milliseconds(1000));
  size_t timed_out = 0;
  for (const DeviceWindow& window : windows) {
    if (window.error == "no answer within the time-out (ERR_NET_TIMEOUT)") {
      ++timed_out;
    } else {
      ASSERT_EQ(window.error, "not asked (no free slot before the time-out)");
    }
  }
  // Each silent device holds its slot to the deadline: no more of them were
  // asked than the budget has slots.
  EXPECT_GT(timed_out, 0u);
  EXPECT_LE(timed_out, slots);
}

}  // namespace
}  // namespace ovra::monitor
