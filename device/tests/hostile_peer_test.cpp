// monitor-device against peers that break the rules on purpose: raw sockets
// that speak the transport by hand (see RawPeer), on loopback, each test
// bounded in connections, bytes and time. Each test also prints the device's
// resident memory after the attack.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "libwyx.h"
#include "monitor_protocol/routes.h"
#include "raw_peer.h"
#include "test_files.h"
#include "testing/device_process.h"
#include "testing/eventually.h"
#include "testing/free_port_pair.h"
#include "testing/process_info.h"
#include "wire/error_codes.h"
#include "wire/frame.h"
#include "wire/ports.h"

namespace ovra_device::testing {
namespace {

namespace wire = libwyx::wire;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ovra_testing::DeviceProcess;
using ovra_testing::Eventually;

class HostilePeerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(libwyx_init(), 0); }

  void TearDown() override {
    if (device_ == nullptr) return;
    std::printf("device RSS after the attack: %ld KiB\n",
                ovra_testing::ResidentKib(device_->pid()));
    EXPECT_EQ(device_->Stop(), 0);
    std::remove(output_.c_str());
  }

  // Starts monitor-device on free ports with `args` added, and waits until it
  // answers.
  void StartDevice(std::vector<std::string> args, int descriptor_limit = 0,
                   int output_fd = -1) {
    port_ = ovra_testing::FreePortPair();
    output_ = TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    device_ = std::make_unique<DeviceProcess>(DeviceProcess::Setup{
        .program = MONITOR_DEVICE_PATH,
        .port = port_,
        .args = args,
        .output_fd = output_fd,
        .output_path = output_,
        .descriptor_limit = descriptor_limit});
    _WyxDeviceId id{};
    ASSERT_TRUE(Eventually(
        seconds(10), [&] { return libwyx_getRemoteWyxDeviceId(address().c_str(), 500, &id) == 0; }));
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Log() const { return ReadFile(output_); }

  // Whether a well-behaved client, with the short time-outs that
  // monitor-client uses, gets an answer to the monitoring query.
  bool Served() const {
    _WyxDeviceId id{};
    if (libwyx_getRemoteWyxDeviceId(address().c_str(), 1000, &id) != 0) return false;
    WyxHandle handle = libwyx_createInstanceEx(&id, WYX_TRANSFER_DEFAULT, 1000, nullptr, nullptr);
    if (handle == nullptr) return false;
    char buffer[10000];
    uint16_t prot = 0;
    const bool answered = libwyx_sync_send(handle, monitor_protocol::kMonitorProt,
                                           monitor_protocol::kMonitorCmdGroup,
                                           monitor_protocol::kMonitorCmd, "", 0, 1000) > 0 &&
                          libwyx_sync_recv(handle, &prot, buffer, sizeof(buffer), 1000) >= 0;
    libwyx_releaseInstance(handle);
    return answered;
  }

  uint16_t port_ = 0;
  std::string output_;
  std::unique_ptr<DeviceProcess> device_;
};

std::string IdentityRequest(uint32_t id) {
  wire::FrameHeader header;
  header.kind = wire::FrameKind::kIdentify;
  header.request_id = id;
  return RawPeer::Request(id, wire::EncodeFrame(header, {}, {}));
}

TEST_F(HostilePeerTest, PeerThatNeverReadsItsRepliesDoesNotStopTheOthers) {
  StartDevice({});
  RawPeer greedy;
  ASSERT_TRUE(greedy.Connect(port_, RawPeer::kRequester, /*narrow=*/true));
  // Far more replies than the connection holds, and never a read: their
  // 9 MB outgrow what the device's kernel send buffer may grow to (4 MiB by
  // default on Linux), so they must back up in the device. The send ends
  // when the device stops reading or drops the peer.
  std::string burst;
  for (uint32_t id = 1; id <= 50000; ++id) burst += IdentityRequest(id);
  greedy.Send(burst);
  // Its replies back up, the device drops it, and the others are served.
  // The drop comes once the device has answered enough of the 50000 requests
  // to fill the connection: under the sanitizers, beside another test, that
  // takes longer than 10 s now and then.
  ASSERT_TRUE(Eventually(seconds(30), [&] {
    return Log().find("closing the connection of 127.0.0.1:") != std::string::npos;
  })) << Log();
  // The device has closed the connection. Had it read every request by
  // then, its close is a plain end of stream, which reaches the peer only
  // behind the replies still on their way: the peer reads them now.
  EXPECT_TRUE(greedy.ReadsToCloseWithin(seconds(30)));
  EXPECT_TRUE(Served());
}

TEST_F(HostilePeerTest, EventPortTakesNothingIn) {
  StartDevice({});
  RawPeer peer;
  ASSERT_TRUE(peer.Connect(wire::EventPort(port_), RawPeer::kSubscriber));
  // Announces a message of 4 GiB and starts sending it.
  const std::string chunk(1 << 20, 'x');
  if (peer.Send(RawPeer::Length(uint64_t{1} << 32))) {
    for (int i = 0; i < 64 && peer.Send(chunk); ++i) {
    }
  }
  EXPECT_TRUE(peer.ClosedWithin(seconds(10)));
  EXPECT_TRUE(Served());
}

TEST_F(HostilePeerTest, IdleConnectionsAreCappedAndClosedAndSamplingGoesOn) {
  // Fewer descriptors than idle peers.
  StartDevice({"--idle-timeout", "2"}, /*descriptor_limit=*/64);
  std::vector<std::unique_ptr<RawPeer>> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<RawPeer>());
    idle.back()->Connect(port_, RawPeer::kRequester);  // refused ones are closed anyway
  }
  EXPECT_TRUE(Eventually(seconds(20), [&] { return Served(); }));
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  for (const auto& peer : idle) EXPECT_TRUE(peer->ClosedBefore(deadline));
  // At least one sampling round ran while the peers were connected.
  EXPECT_EQ(Log().find("Too many open files"), std::string::npos) << Log();
}

// More connections that never start their handshake than the descriptor
// limit allows, on both ports: the device counts them against
// --max-connections, so a well-behaved client is served at once, closes
// them at their handshake deadline (5 s; nng's own is 10 s), and its own
// sampling reads go on.
TEST_F(HostilePeerTest, UnfinishedHandshakesAreCountedAndSamplingGoesOn) {
  StartDevice({"--max-connections", "64", "--interval", "1"}, /*descriptor_limit=*/200);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<RawPeer>> silent;
  for (int i = 0; i < 250; ++i) {
    silent.push_back(std::make_unique<RawPeer>());
    silent.back()->ConnectOnly(static_cast<uint16_t>(port_ + i % 2));
  }
  EXPECT_TRUE(Eventually(seconds(5), [&] { return Served(); }));
  for (const auto& peer : silent) EXPECT_TRUE(peer->ClosedBefore(start + seconds(9)));
  EXPECT_EQ(Log().find("sample left out"), std::string::npos) << Log();
  EXPECT_NE(Log().find("before its handshake: 64 connections are open"), std::string::npos)
      << Log();
}

TEST_F(HostilePeerTest, StalledHalfSentRequestsAreDropped) {
  StartDevice({"--idle-timeout", "1"});
  // Each announces the largest request and sends all of it but one byte.
  const size_t announced = wire::kMaxFrameSize;
  const std::string almost = RawPeer::Length(announced) + std::string(announced - 1, 'x');
  std::vector<std::unique_ptr<RawPeer>> stalled;
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(stalled.back()->Connect(port_, RawPeer::kRequester));
    stalled.back()->Send(almost);
  }
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  for (const auto& peer : stalled) EXPECT_TRUE(peer->ClosedBefore(deadline));
  EXPECT_TRUE(Served());
}

TEST_F(HostilePeerTest, MalformedRequestFloodIsLoggedAtABoundedRate) {
  StartDevice({});
  RawPeer peer;
  ASSERT_TRUE(peer.Connect(port_, RawPeer::kRequester));
  std::string burst;
  for (uint32_t id = 1; id <= 2000; ++id) burst += RawPeer::Request(id, "not a frame");
  ASSERT_TRUE(peer.Send(burst));
  // The count of what was left out follows within about a second.
  ASSERT_TRUE(Eventually(seconds(10), [&] { return Log().find("suppressed") != std::string::npos; }));
  const std::string log = Log();
  size_t lines = 0;
  for (size_t at = log.find("malformed"); at != std::string::npos;
       at = log.find("malformed", at + 1)) {
    ++lines;
  }
  EXPECT_LT(lines, 100u) << "a line per request would be 2000";
}

TEST_F(HostilePeerTest, SigtermStopsTheDeviceWhoseOutputIsNotRead) {
  // A pipe that is full before the device writes its first line, and never
  // read.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'f');
  while (write(ends[1], filler.data(), filler.size()) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);  // the device's writes block
  StartDevice({}, 0, ends[1]);
  close(ends[1]);
  // Its per-request lines pile up too.
  RawPeer peer;
  ASSERT_TRUE(peer.Connect(port_, RawPeer::kRequester));
  for (uint32_t id = 1; id <= 100; ++id) peer.Send(RawPeer::Request(id, "not a frame"));

  const auto start = std::chrono::steady_clock::now();
  device_->Signal(SIGTERM);
  EXPECT_EQ(device_->Wait(seconds(10)), 0);
  std::printf("SIGTERM to exit with the output stalled: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
  device_.reset();
  close(ends[0]);
}

}  // namespace
}  // namespace ovra_device::testing
