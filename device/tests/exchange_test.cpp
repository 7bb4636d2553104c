// The synchronous exchange, identities and connection life of the messaging
// library, against an in-process device.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/log_limiter.h"
#include "library_fixture.h"
#include "peer_guard.h"
#include "rep_server.h"
#include "transport/message_limits.h"
#include "wire/error_codes.h"
#include "wire/frame.h"
#include "wire/identity.h"
#include "wire/ports.h"

namespace ovra_device::testing {
namespace {

namespace wire = libwyx::wire;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST_F(LibraryTest, ExchangeCarriesBytesAndOverwritesProt) {
  // Holds a zero byte and 0xff, so the exchange must go by the length and treat the bytes as no
  // text.
  const std::string payload("a\0b\xff", 4);
  ASSERT_GT(libwyx_sync_send(handle_, kTestProt, kTestGroup, kEcho, payload.data(), 4, 1000), 0);
  char buffer[16] = {};
  // Starts with a value that differs from kTestProt, so that the check below can tell that the
  // receive wrote it.
  uint16_t prot = 999;
  ASSERT_EQ(libwyx_sync_recv(handle_, &prot, buffer, sizeof(buffer), 1000), 4);
  EXPECT_EQ(std::string(buffer, 4), payload);
  EXPECT_EQ(prot, kTestProt);

  // Starts non-empty for the same reason: an empty reply is a success of 0 bytes and must replace
  // what was there.
  std::string reply = "untouched";
  EXPECT_EQ(Exchange(kEcho, "", &reply), 0);
  EXPECT_EQ(reply, "");
}

TEST_F(LibraryTest, LearnedIdentifierAndConnectCallback) {
  EXPECT_EQ(0, std::memcmp(id_.octets, device_->id().data(), 6));
  const auto statuses = connects_.Statuses();
  // Exactly one call, with status 0: the connection made for the fixture's instance is reported
  // once.
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0], 0);
  EXPECT_EQ(0, std::memcmp(connects_.last_device.octets, id_.octets, 6));
}

TEST_F(LibraryTest, ReplyLargerThanBufferIsRefusedAndKept) {
  // The payload is the reply size wanted, in decimal: 100 bytes of 'x'.
  ASSERT_GT(libwyx_sync_send(handle_, kTestProt, kTestGroup, kSized, "100", 3, 1000), 0);
  // One byte larger than the size passed to the receive, so that a write just past the stated end
  // would show as well.
  char small[11];
  std::memset(small, '#', sizeof(small));
  uint16_t prot = 0;
  // The receive returns the negated code, while libwyx_get_errno() gives the same code as a
  // positive number.
  EXPECT_EQ(libwyx_sync_recv(handle_, &prot, small, 10, 1000), -wire::kErrNoBuffer);
  EXPECT_EQ(libwyx_get_errno(), wire::kErrNoBuffer);
  EXPECT_EQ(std::string(small, sizeof(small)), std::string(11, '#')) << "nothing cut in";
  // The reply waits for a buffer that holds it.
  std::string large(200, '\0');
  EXPECT_EQ(libwyx_sync_recv(handle_, &prot, large.data(), 200, 1000), 100);
  EXPECT_EQ(large.substr(0, 100), std::string(100, 'x'));
}

TEST_F(LibraryTest, LateReplyNeverReachesALaterReceive) {
  // Taken before the send and compared relatively, because the counter may already have been
  // raised by earlier stalls.
  const int stalls_before = stalls_ended;
  // The device holds this reply for 1200 ms, far longer than the 200 ms the receive below allows.
  ASSERT_GT(libwyx_sync_send(handle_, kTestProt, kTestGroup, kStall, "1200", 4, 1000), 0);
  char buffer[64];
  uint16_t prot = 0;
  // Timed out, so it did not wait for the reply.
  EXPECT_EQ(libwyx_sync_recv(handle_, &prot, buffer, sizeof(buffer), 200), -wire::kErrNetTimeout);
  // The exchange is over: nothing to receive, also once the late reply came
  // (sent as the device's wait ends, a moment more to arrive).
  ASSERT_TRUE(Eventually(kPatience, [&] { return stalls_ended > stalls_before; }));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(libwyx_sync_recv(handle_, &prot, buffer, sizeof(buffer), 200),
            -wire::kErrInvalidSequence);
  std::string reply;
  // The late reply must not be handed to the next request either: five bytes of "fresh" come back,
  // not the stalled text.
  ASSERT_EQ(Exchange(kEcho, "fresh", &reply), 5);
  EXPECT_EQ(reply, "fresh");
}

TEST_F(LibraryTest, RequestSentWhileTheOldOneIsStalledGetsItsOwnReply) {
  // This reply is due about 800 ms after the send. The receive gives up at 100 ms, so the old
  // reply turns up some 700 ms into the next exchange, which itself stalls for 1000 ms.
  ASSERT_GT(libwyx_sync_send(handle_, kTestProt, kTestGroup, kStall, "800", 3, 1000), 0);
  char buffer[64];
  uint16_t prot = 0;
  EXPECT_EQ(libwyx_sync_recv(handle_, &prot, buffer, sizeof(buffer), 100), -wire::kErrNetTimeout);
  // The stalled reply arrives while this exchange waits.
  std::string reply;
  ASSERT_EQ(Exchange(kStall, "1000", &reply), 9);
  EXPECT_EQ(reply, "late:1000");
  // One more exchange, to show that no reply is left over to be taken for this one.
  ASSERT_EQ(Exchange(kEcho, "mine", &reply), 4);
  EXPECT_EQ(reply, "mine");
}

TEST_F(LibraryTest, RefusalsComeBackAsNegatedCodes) {
  struct Case {
    uint16_t prot;
    uint32_t group;
    uint32_t cmd;
    int32_t code;
  };
  // The first case is a known service with an unknown command, the second a protocol number that
  // nobody serves; they must be told apart by their codes.
  for (const Case& c : {Case{kTestProt, kTestGroup, 99, wire::kErrL7UnknownCmd},
                        Case{kTestProt + 1, kTestGroup, kEcho, wire::kErrSvcInvalidService}}) {
    // The send itself succeeds, as the refusal is the device's answer and appears only at the
    // receive.
    ASSERT_GT(libwyx_sync_send(handle_, c.prot, c.group, c.cmd, "", 0, 1000), 0);
    char buffer[8];
    uint16_t prot = 0;
    EXPECT_EQ(libwyx_sync_recv(handle_, &prot, buffer, sizeof(buffer), 1000), -c.code);
    EXPECT_EQ(libwyx_get_errno(), c.code);
    EXPECT_NE(libwyxcmp_strerror(-c.code), nullptr);
  }
}

TEST_F(LibraryTest, CallsOnABadHandleOrOutOfSequence) {
  char buffer[8];
  uint16_t prot = 0;
  EXPECT_EQ(libwyx_sync_recv(handle_, &prot, buffer, sizeof(buffer), 100),
            -wire::kErrInvalidSequence);
  // The address of a local variable: not null, yet never handed out by the library as a handle.
  const auto bogus = reinterpret_cast<WyxHandle>(&prot);
  EXPECT_EQ(libwyx_sync_send(bogus, 1, 1, 1, "", 0, 100), -wire::kErrInvalidHandle);
  // Send and receive return codes negated, because their positive results are byte counts; calls
  // such as this one return the code as it is.
  EXPECT_EQ(libwyx_loop_start(bogus), wire::kErrInvalidHandle);
  EXPECT_EQ(libwyx_get_errno(), wire::kErrInvalidHandle);
  EXPECT_FALSE(libwyx_reconnect(nullptr));

  ASSERT_EQ(libwyx_releaseInstance(handle_), 0);
  // A released handle counts as invalid from then on, so a second release is refused with a code.
  EXPECT_EQ(libwyx_releaseInstance(handle_), wire::kErrInvalidHandle);
  EXPECT_EQ(libwyx_sync_send(handle_, 1, 1, 1, "", 0, 100), -wire::kErrInvalidHandle);
  // TearDown releases the fixture's instance, and this one is already gone.
  handle_ = nullptr;
}

TEST_F(LibraryTest, DeviceDownThenBackReconnects) {
  // A short delay between attempts keeps the wait for the reconnection below short.
  ASSERT_EQ(libwyx_reconnect_delay_set(handle_, 50), 0);
  EXPECT_EQ(libwyx_reconnect_delay_set(handle_, 0), wire::kErrParameter);
  device_->Stop();
  // The first status is the connection made at the start, the second the loss of it.
  ASSERT_TRUE(Eventually(kPatience, [&] { return connects_.Statuses().size() >= 2; }));
  EXPECT_EQ(connects_.Statuses()[1], wire::kErrNetNotConnected);
  std::string reply;
  EXPECT_LT(Exchange(kEcho, "x", &reply, 300), 0);
  EXPECT_EQ(libwyx_get_errno(), wire::kErrNetNotConnected);

  // A fresh instance cannot be made while the device is away, and says so
  // within its time-out.
  const auto start = steady_clock::now();
  EXPECT_EQ(libwyx_createInstanceEx(&id_, WYX_TRANSFER_DEFAULT, 300, nullptr, nullptr), nullptr);
  EXPECT_EQ(libwyx_get_errno(), wire::kErrNetNotConnected);
  EXPECT_LT(steady_clock::now() - start, milliseconds(5000)) << "no answer is not an endless wait";

  // The old sockets close in the background; the port frees up soon after.
  ASSERT_TRUE(Eventually(kPatience, [&] { return device_->Start(); }));
  // Retried, since the device listens again before the library has necessarily dialled it.
  EXPECT_TRUE(Eventually(kPatience, [&] { return Exchange(kEcho, "again", &reply, 500) == 5; }));
  EXPECT_EQ(reply, "again");
  // The callback hears of the new connection from nng's pipe notification,
  // which may come a little after the first exchange went through.
  EXPECT_TRUE(Eventually(kPatience, [&] { return connects_.Statuses().back() == 0; }));
  EXPECT_TRUE(libwyx_reconnect(handle_));
  ASSERT_EQ(Exchange(kEcho, "after", &reply), 5);
}

// A device that answers kSized with as many bytes as asked, past the
// library's limit on a message as a hostile device may, which the stand-in
// device never does.
class UnboundedDevice {
 public:
  // port_ is declared ahead of guard_ because the guard's initialiser reads it. The identifier is
  // derived from the port too.
  UnboundedDevice()
      : port_(ovra_testing::FreePortPair()),
        guard_({}, htonl(INADDR_LOOPBACK), {port_},
               std::make_shared<ovra::LogLimiter>("unbounded-device")) {
    identity_.id = wire::DerivedDeviceId("unbounded-host", port_);
    identity_.name = "unbounded";
  }
  bool Start() {
    // The handler captures this, so the object must stay where it is for as long as the server
    // runs.
    return RepServer::Start(
               wire::TcpUrl("127.0.0.1", port_),
               [this](std::string_view request) { return Handle(request); }, {}, guard_,
               &server_) == 0;
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  // Answers with the request's own header, changed only in its kind, so that the library can match
  // the reply to what it asked. Bytes that do not decode as a frame get an empty answer.
  std::string Handle(std::string_view request) const {
    const auto frame = wire::DecodeFrame(request);
    if (!frame) return {};
    wire::FrameHeader header = frame->header;
    header.kind = wire::FrameKind::kReply;
    // Identity requests are answered properly, since the test has to learn the identifier before
    // it can create an instance.
    if (frame->header.kind == wire::FrameKind::kIdentify) {
      return wire::EncodeFrame(header, {}, wire::EncodeIdentity(identity_));
    }
    // The payload must be a decimal number, as std::stoul throws on anything else; "10" gives ten
    // 'x'.
    return wire::EncodeFrame(header, {}, std::string(std::stoul(std::string(frame->payload)), 'x'));
  }

  const uint16_t port_;
  wire::Identity identity_;
  PeerGuard guard_;
  std::unique_ptr<RepServer> server_;  // after what its workers use
};

TEST(LibraryReplySize, PastTheLimitTheConnectionIsDroppedAtOnceAndDialledAgain) {
  ASSERT_EQ(libwyx_init(), 0);
  UnboundedDevice device;
  ASSERT_TRUE(device.Start());
  _WyxDeviceId id{};
  // Has to come before the instance is created: an identifier the library has not met names no
  // known device.
  ASSERT_EQ(libwyx_getRemoteWyxDeviceId(device.address().c_str(), 3000, &id), 0);
  const WyxHandle handle =
      libwyx_createInstanceEx(&id, WYX_TRANSFER_DEFAULT, 3000, nullptr, nullptr);
  ASSERT_NE(handle, nullptr) << "errno " << libwyx_get_errno();
  // Long enough that a wait for it shows.
  constexpr int32_t kTimeoutMs = 20000;
  // The order matters. The third case costs the connection, and the small fourth one then shows
  // that the same handle works again without any call to reconnect.
  const struct {
    size_t bytes;
    int32_t result;
  } cases[] = {
      {wire::kMaxPayloadSize, static_cast<int32_t>(wire::kMaxPayloadSize)},
      // nng takes it (its limit leaves room for a topic), the frame is refused.
      {wire::kMaxPayloadSize + 1, -wire::kErrNetPkgInvalid},
      // nng drops the connection at the message's length, before its bytes.
      {libwyx::kMaxRequestMessageSize, -wire::kErrNetNotConnected},
      // The connection is dialled again.
      {10, 10},
  };
  // Larger than the largest payload accepted, so that a buffer too small cannot be the reason for
  // a refusal.
  std::string buffer(libwyx::kMaxRequestMessageSize, '\0');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string asked = std::to_string(c.bytes);
    const auto start = steady_clock::now();
    ASSERT_GT(libwyx_sync_send(handle, kTestProt, kTestGroup, kSized, asked.data(),
                               static_cast<uint32_t>(asked.size()), kTimeoutMs),
              0);
    uint16_t prot = 0;
    EXPECT_EQ(libwyx_sync_recv(handle, &prot, buffer.data(), static_cast<uint32_t>(buffer.size()),
                               kTimeoutMs),
              c.result);
    // The result alone would not show a library that sat out the 20 s before reporting; staying
    // under 10 s does.
    EXPECT_LT(steady_clock::now() - start, milliseconds(kTimeoutMs / 2)) << "waited the time-out";
  }
  EXPECT_EQ(libwyx_releaseInstance(handle), 0);
}

TEST(LibraryIdentities, RecordsAndAddresses) {
  ASSERT_EQ(libwyx_init(), 0);
  _WyxDeviceId id{};
  ASSERT_EQ(libwyx_makeWyxDeviceId("0A:1b:2c:3d:4e:5F", &id), 0);
  const uint8_t expected[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
  EXPECT_EQ(0, std::memcmp(id.octets, expected, 6));
  // In turn: nothing, five octets instead of six, the wrong separator, and a digit that is not
  // hexadecimal.
  for (const char* bad : {"", "0a:1b:2c:3d:4e", "0a-1b-2c-3d-4e-5f", "0a:1b:2c:3d:4e:5g"}) {
    EXPECT_EQ(libwyx_makeWyxDeviceId(bad, &id), wire::kErrInvalidId) << bad;
  }
  // A made-up identifier names no known device.
  EXPECT_EQ(libwyx_createInstance(&id, WYX_TRANSFER_DEFAULT), nullptr);
  EXPECT_EQ(libwyx_get_errno(), wire::kErrInvalidId);

  _WyxDeviceAddr addr{};
  ASSERT_EQ(libwyx_makeWyxDeviceAddr("127.0.0.1", 50504, &addr), 0);
  // The four address octets, then the port with its high byte first (50504 is 0xc548), then two
  // zero bytes.
  const uint8_t expected_addr[8] = {127, 0, 0, 1, 0xc5, 0x48, 0, 0};
  EXPECT_EQ(0, std::memcmp(addr.octets, expected_addr, 8));
  EXPECT_EQ(libwyx_makeWyxDeviceAddr("256.0.0.1", 1, &addr), wire::kErrNetInvalidAddr);
  EXPECT_EQ(libwyx_makeWyxDeviceAddr(nullptr, 1, &addr), wire::kErrParameter);

  // A host name, port 0, a port above 65535, a port that is no number, and an IPv6 address: only
  // numeric IPv4 with a usable port is taken.
  for (const char* bad : {"example", "127.0.0.1:0", "127.0.0.1:99999", "127.0.0.1:x", "::1"}) {
    EXPECT_EQ(libwyx_getRemoteWyxDeviceId(bad, 100, &id), wire::kErrNetInvalidAddr) << bad;
  }
  _WyxDeviceId local{};
  EXPECT_EQ(libwyx_getLocalWyxDeviceId(&local), 0);
  EXPECT_EQ(local.octets[0], 0x02);

  // An unknown code gives null and not a general text, so callers have to check; known codes are
  // accepted with either sign.
  EXPECT_EQ(libwyxcmp_strerror(123456), nullptr);
  EXPECT_NE(libwyxcmp_strerror(wire::kErrNetTimeout), nullptr);
  EXPECT_NE(libwyxcmp_strerror(-wire::kErrNetTimeout), nullptr);
}

TEST(LibraryDeviceAway, NoDeviceAnswersWithinTheTimeOut) {
  ASSERT_EQ(libwyx_init(), 0);
  // Nothing listens on this port, so the call can end only by giving up.
  const uint16_t port = ovra_testing::FreePortPair();
  _WyxDeviceId id{};
  const auto start = steady_clock::now();
  EXPECT_EQ(libwyx_getRemoteWyxDeviceId(("127.0.0.1:" + std::to_string(port)).c_str(), 300, &id),
            wire::kErrNetNotConnected);
  // Far above the 300 ms asked for, which leaves room for a slow machine but still catches a wait
  // without end.
  EXPECT_LT(steady_clock::now() - start, milliseconds(5000)) << "no answer is not an endless wait";
}

TEST(LibraryDefaultPort, TakenFromTheEnvironment) {
  ASSERT_EQ(libwyx_init(), 0);
  TestDevice device(ovra_testing::FreePortPair());
  ASSERT_TRUE(device.Start());
  // The address below names no port, so the device can be found only through this variable.
  setenv("LIBWYX_PORT", std::to_string(device.port()).c_str(), 1);
  _WyxDeviceId id{};
  EXPECT_EQ(libwyx_getRemoteWyxDeviceId("127.0.0.1", 3000, &id), 0);
  // Reached even if the lookup failed, because EXPECT does not leave the test; the variable would
  // otherwise carry over into later tests.
  unsetenv("LIBWYX_PORT");
  EXPECT_EQ(0, std::memcmp(id.octets, device.id().data(), 6));
}

}  // namespace
}  // namespace ovra_device::testing
