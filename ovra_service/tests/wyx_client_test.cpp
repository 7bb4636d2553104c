// The wrapper's behaviour where it carries risk: instance ownership, what
// reaches the library and in which order, the shared device records, and the
// state kept between calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "libwyx_recording_fake.h"
#include "log_capture.h"
#include "wyx/wyx_client.h"

namespace tallix::ovra_service {
namespace {

using ::testing::ElementsAre;
using test_support::CaptureStdout;
using test_support::LogRecord;
using test_support::ParseLogRecords;

// Empty stubs. The tests never wait for them to run; they only compare their addresses with the
// callback pointers the fake recorded, so a stub needs the right signature and nothing else.
void OnConnect(_WyxDeviceId*, void*, int32_t) {}
void OnRouterEvent(uint16_t, const char*, uint32_t, void*) {}
void OnSubscriptionA(uint32_t, uint32_t, const char*, const char*, uint32_t,
                     void*) {}
// Same signature as OnSubscriptionA but another address, which is how the subscription test tells
// a replaced callback from a kept one.
void OnSubscriptionB(uint32_t, uint32_t, const char*, const char*, uint32_t,
                     void*) {}

// Forges a handle from a plain number. The tests only compare such handles with the recorded ones
// and never look behind them, so nothing has to exist at the address.
WyxHandle HandleAt(uintptr_t address) {
  return reinterpret_cast<WyxHandle>(address);
}

// Copies the octets out, so the result keeps its value when the shared record behind `id` is
// filled again, and a mismatch prints as a list of numbers.
std::vector<uint8_t> BytesOf(const _WyxDeviceId& id) {
  return {std::begin(id.octets), std::end(id.octets)};
}

// Each test builds its own client, but all of them talk to the one recording fake: script its
// answers first, act on the client, then read the recorded calls.
class WyxClientTest : public ::testing::Test {
 protected:
  // The fake is reached through free functions, so its scripts and call log outlive a test.
  // Without the reset, the counts below would include calls from the tests before.
  void SetUp() override { libwyx_fake::Reset(); }

  // The tests look for these three values again in the recorded calls: OnConnect in
  // libwyx_createInstanceEx, OnRouterEvent in the router registration, and 504 as the protocol
  // number of a send.
  static WyxClientParam Param() {
    return WyxClientParam{OnConnect, OnRouterEvent, 504};
  }

  // Creates an instance on `client` whose handle is `address`.
  static void CreateInstanceAt(WyxClient& client, uintptr_t address) {
    // Scripts are keyed by function name, so the identifier lookup on the next line does not use
    // this one up.
    libwyx_fake::ScriptResult("libwyx_createInstance",
                              static_cast<int64_t>(address));
    std::shared_ptr<_WyxDeviceId> id = client.GetLocalDeviceId();
    // A failing ASSERT leaves only this helper, not the test that called it; the test then goes on
    // without the expected instance.
    ASSERT_EQ(client.CreateInstance(id, Wyx::TransferType::kDefault),
              HandleAt(address));
  }

  // Clients built inside `action` are also destroyed inside it, so what their constructor and
  // destructor log is among the records.
  static std::vector<LogRecord> RecordsOf(const std::function<void()>& action) {
    return ParseLogRecords(CaptureStdout(action));
  }
};

// There are three chances to release: two explicit calls and the destructor. Only the first may
// reach the library; the second still answers true because nothing is left to release.
TEST_F(WyxClientTest, ReleasesEachInstanceOnce) {
  {
    // The inner block makes the destructor run before the calls are counted.
    WyxClient client(Param());
    CreateInstanceAt(client, 0x5000);
    EXPECT_TRUE(client.ReleaseInstance());
    EXPECT_TRUE(client.ReleaseInstance());
  }
  const std::vector<libwyx_fake::Call> releases =
      libwyx_fake::CallsTo("libwyx_releaseInstance");
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases.front().instance, HandleAt(0x5000));
}

// With no instance, releasing counts as success. The client lives and dies inside the capture, so
// a record or a library call from its destructor would fail the test too.
TEST_F(WyxClientTest, ClientWithoutInstanceReleasesNothing) {
  std::vector<LogRecord> records = RecordsOf([] {
    WyxClient client(Param());
    EXPECT_TRUE(client.ReleaseInstance());
  });
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(libwyx_fake::CallsTo("libwyx_releaseInstance").empty());
}

TEST_F(WyxClientTest, RefusedReleaseKeepsTheHandleForTheDestructor) {
  {
    WyxClient client(Param());
    CreateInstanceAt(client, 0x5000);
    // A scripted result serves one call. The explicit release is refused with 18, and the
    // destructor's later release gets the fake's usual answer.
    libwyx_fake::ScriptResult("libwyx_releaseInstance", 18);
    // The refusal is reported on standard output. That text is not under test here, so the
    // captured copy is dropped.
    static_cast<void>(CaptureStdout([&] { EXPECT_FALSE(client.ReleaseInstance()); }));
    // The refused instance is still the one operations use.
    client.AutoReConnectDelaySet(10);
    EXPECT_EQ(libwyx_fake::LastCallTo("libwyx_reconnect_delay_set").instance,
              HandleAt(0x5000));
  }
  const std::vector<libwyx_fake::Call> releases =
      libwyx_fake::CallsTo("libwyx_releaseInstance");
  // One call is the refused release and the other the destructor's retry. Had the refusal cleared
  // the handle, there would be only one.
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(releases.back().instance, HandleAt(0x5000));
}

TEST_F(WyxClientTest, AFailedReportReachesTheCallerButNeverLeavesTheDestructor) {
  {
    WyxClient client(Param());
    CreateInstanceAt(client, 0x5000);
    // Memory runs out while the report of a refused release is built.
    libwyx_fake::ScriptResult("libwyx_releaseInstance", 18);
    libwyx_fake::ScriptBadAlloc("libwyxcmp_strerror");
    // The exception comes from the error text lookup, after the library has already been asked to
    // release. The handle is therefore still held, and the destructor tries again.
    EXPECT_THROW(client.ReleaseInstance(), std::bad_alloc);
    // The destructor's release is refused the same way.
    libwyx_fake::ScriptResult("libwyx_releaseInstance", 18);
    // Destructors are noexcept by default, so an exception escaping here would end the whole test
    // program. Merely reaching the count below is half of the check.
    libwyx_fake::ScriptBadAlloc("libwyxcmp_strerror");
  }
  EXPECT_EQ(libwyx_fake::CallsTo("libwyx_releaseInstance").size(), 2u);
}

// The client holds one handle at a time. The second creation overwrites 0x5000 without a release,
// so from then on the client can release only 0x6000; a caller who needs the first one released
// must do so before creating again.
TEST_F(WyxClientTest, CreatingAgainReplacesTheHandleWithoutReleasingIt) {
  {
    WyxClient client(Param());
    CreateInstanceAt(client, 0x5000);
    CreateInstanceAt(client, 0x6000);
    EXPECT_TRUE(libwyx_fake::CallsTo("libwyx_releaseInstance").empty());
  }
  const std::vector<libwyx_fake::Call> releases =
      libwyx_fake::CallsTo("libwyx_releaseInstance");
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases.front().instance, HandleAt(0x6000));
}

TEST_F(WyxClientTest, CreateInstanceExHandsOverItsArgumentsAndTheConnectCallback) {
  WyxClient client(Param());
  std::shared_ptr<_WyxDeviceId> id = client.GetRemoteDeviceId("127.0.0.1", 1000);
  int user = 0;
  // The cast lets the test look for a plain 3 in the recorded call, which shows that the type
  // passes through as a number.
  const WyxHandle handle = client.CreateInstanceEx(
      id, static_cast<Wyx::TransferType>(3), 1000, &user);

  const std::vector<libwyx_fake::Call> creations =
      libwyx_fake::CallsTo("libwyx_createInstanceEx");
  ASSERT_EQ(creations.size(), 1u);
  EXPECT_NE(handle, nullptr);
  // Comparing addresses shows that the library gets the shared record itself and not a copy of it.
  EXPECT_EQ(creations.front().record, id.get());
  EXPECT_EQ(creations.front().type, 3);
  EXPECT_EQ(creations.front().timeout, 1000);
  EXPECT_EQ(creations.front().connect_callback, &OnConnect);
  EXPECT_EQ(creations.front().context, &user);
}

// A failed creation is the caller's to notice: the null handle is returned and stored without a
// log record. It also displaces 0x5000, so the destructor finds nothing to release, not even the
// earlier instance.
TEST_F(WyxClientTest, NullHandleIsStoredAndNotLogged) {
  std::vector<LogRecord> records = RecordsOf([] {
    WyxClient client(Param());
    CreateInstanceAt(client, 0x5000);
    // The scripted 0 becomes the null handle.
    libwyx_fake::ScriptResult("libwyx_createInstanceEx", 0);
    std::shared_ptr<_WyxDeviceId> id = client.GetLocalDeviceId();
    EXPECT_EQ(client.CreateInstanceEx(id, Wyx::TransferType::kDefault, 1000,
                                      nullptr),
              nullptr);
    // Later operations pass the stored null handle on; nothing is released.
    EXPECT_EQ(client.SyncSend(WyxData{0x301, 5, "q"}, 1000), 1);
  });
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(libwyx_fake::LastCallTo("libwyx_sync_send").instance, nullptr);
  EXPECT_TRUE(libwyx_fake::CallsTo("libwyx_releaseInstance").empty());
}

TEST_F(WyxClientTest, EmptyIdentifierPointerReachesTheLibraryAsNull) {
  WyxClient client(Param());
  std::shared_ptr<_WyxDeviceId> none;
  client.CreateInstance(none, Wyx::TransferType::kDefault);
  // The client does not stop an empty pointer itself; it hands null on and leaves the answer to
  // the library.
  EXPECT_EQ(libwyx_fake::LastCallTo("libwyx_createInstance").record,
            nullptr);
}

TEST_F(WyxClientTest, OperationsWithoutInstancePassTheNullHandle) {
  WyxClient client(Param());
  client.AutoReConnectDelaySet(1);
  client.Publish("news", WyxData{});
  client.Subscribe("news", nullptr);
  for (const libwyx_fake::Call& call : libwyx_fake::Calls()) {
    // The constructor calls libwyx_init before there can be an instance, so that call is left out
    // of the check.
    if (call.function != "libwyx_init") {
      EXPECT_EQ(call.instance, nullptr) << call.function;
    }
  }
}

TEST_F(WyxClientTest, SyncSendHandsOverTheWholePayloadAndTheProtocolNumber) {
  WyxClient client(Param());
  CreateInstanceAt(client, 0x5000);
  // The explicit length keeps the zero bytes. Built from the literal alone, the string would end
  // at the first zero and hold 2 bytes instead of 6.
  const std::string payload("\x08\x01\x00\x00\x10\x00", 6);
  EXPECT_EQ(client.SyncSend(WyxData{0x301, 5, payload}, 1000), 1);
  EXPECT_EQ(client.SyncSend(WyxData{0x301, 6, ""}, 250), 1);

  const std::vector<libwyx_fake::Call> sends =
      libwyx_fake::CallsTo("libwyx_sync_send");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].instance, HandleAt(0x5000));
  // The protocol number is not part of WyxData; it is the 504 given to the constructor.
  EXPECT_EQ(sends[0].prot, 504);
  EXPECT_EQ(sends[0].cmd_group, 0x301u);
  EXPECT_EQ(sends[0].cmd, 5u);
  EXPECT_EQ(sends[0].length, 6u);
  EXPECT_EQ(sends[0].payload, payload);
  EXPECT_EQ(sends[0].timeout, 1000);
  EXPECT_EQ(sends[1].length, 0u);
  // An empty payload still goes over with a valid address, so the library sees length 0 and not a
  // null pointer.
  EXPECT_NE(sends[1].payload_address, nullptr);
  EXPECT_EQ(sends[1].timeout, 250);
}

TEST_F(WyxClientTest, SyncRecvOffersTheVectorAsItStands) {
  WyxClient client(Param());
  CreateInstanceAt(client, 0x5000);
  std::vector<char> buffer(10000, 0);
  // Scripts both outputs of a reception: the 8 bytes of "response" and the protocol number 505,
  // which the library writes back through its argument.
  libwyx_fake::ScriptReception("response", 505);
  EXPECT_EQ(client.SyncRecv(buffer, 1000), 8);

  const std::vector<libwyx_fake::Call> receptions =
      libwyx_fake::CallsTo("libwyx_sync_recv");
  ASSERT_EQ(receptions.size(), 1u);
  EXPECT_EQ(receptions.front().instance, HandleAt(0x5000));
  // The library writes straight into the caller's vector, with no buffer in between.
  EXPECT_EQ(receptions.front().buffer, buffer.data());
  EXPECT_EQ(receptions.front().size, 10000u);
  EXPECT_EQ(receptions.front().timeout, 1000);
  // The vector keeps its 10000 bytes although 8 arrived. Only the returned count tells the caller
  // where the data ends.
  EXPECT_EQ(buffer.size(), 10000u);
  EXPECT_EQ(std::string(buffer.data(), 8), "response");

  // The library overwrote the protocol number: the next exchange uses it.
  client.SyncSend(WyxData{0x301, 5, "q"}, 1000);
  // The client was built with 504, so 505 here can only come from the reception before.
  EXPECT_EQ(libwyx_fake::LastCallTo("libwyx_sync_send").prot, 505);
}

// The vector's size is the room on offer. An empty vector offers 0 bytes and receives nothing, and
// the 16 bytes of "longer than four" are cut to 4; in neither case does the client grow the
// vector.
TEST_F(WyxClientTest, SyncRecvNeverResizes) {
  WyxClient client(Param());
  std::vector<char> empty;
  libwyx_fake::ScriptReception("ignored", 504);
  EXPECT_EQ(client.SyncRecv(empty, 1000), 0);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(libwyx_fake::LastCallTo("libwyx_sync_recv").size, 0u);

  std::vector<char> small(4, 'x');
  libwyx_fake::ScriptReception("longer than four", 504);
  EXPECT_EQ(client.SyncRecv(small, 1000), 4);
  EXPECT_EQ(small.size(), 4u);
}

TEST_F(WyxClientTest, DeviceRecordsAreSharedAndStartZeroFilled) {
  WyxClient client(Param());
  const std::vector<uint8_t> zeros(6, 0);

  // A refusal leaves the record as the client prepared it, so the zeros expected below show that
  // it starts zero-filled.
  libwyx_fake::ScriptResult("libwyx_makeWyxDeviceId", 2);
  std::shared_ptr<_WyxDeviceId> refused;
  static_cast<void>(CaptureStdout([&] { refused = client.CreateDeviceId("aaaaaa"); }));
  // A refused call still returns a record and not null, so callers cannot detect the failure from
  // the pointer.
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(BytesOf(*refused), zeros);
  EXPECT_EQ(libwyx_fake::LastCallTo("libwyx_makeWyxDeviceId").record,
            refused.get());

  const std::shared_ptr<_WyxDeviceId> accepted = client.CreateDeviceId("dev-42");
  EXPECT_EQ(accepted, refused);
  // `refused` changes although it was returned by the earlier call: both pointers share one
  // record, and the second call filled it.
  EXPECT_EQ(BytesOf(*refused), libwyx_fake::FillPattern("dev-42", 6));

  const std::shared_ptr<_WyxDeviceId> first = client.GetRemoteDeviceId("10.0.0.1", 5);
  const std::shared_ptr<_WyxDeviceId> second = client.GetRemoteDeviceId("10.0.0.2", 5);
  EXPECT_EQ(first, second);
  EXPECT_EQ(BytesOf(*first), libwyx_fake::FillPattern("10.0.0.2", 6));
  // Sharing stays within one kind of call. Created, remote and local identifiers each have their
  // own record, so a lookup of one kind does not disturb another.
  EXPECT_NE(first, refused);
  EXPECT_NE(client.GetLocalDeviceId(), first);

  const std::shared_ptr<_WyxDeviceAddr> addr = client.CreateDeviceAddr("10.0.0.9", 80);
  // The address record is shared in the same way: asking for port 81 returns the pointer that was
  // handed out for port 80.
  EXPECT_EQ(client.CreateDeviceAddr("10.0.0.9", 81), addr);
  EXPECT_EQ(libwyx_fake::CallsTo("libwyx_makeWyxDeviceAddr").back().port, 81);
}

// The caller's pointer shares ownership of the record, so the bytes stay readable after the client
// is gone.
TEST_F(WyxClientTest, DeviceRecordOutlivesTheClient) {
  std::shared_ptr<_WyxDeviceId> kept;
  {
    WyxClient client(Param());
    kept = client.GetRemoteDeviceId("10.0.0.1", 5);
  }
  EXPECT_EQ(BytesOf(*kept), libwyx_fake::FillPattern("10.0.0.1", 6));
}

TEST_F(WyxClientTest, UnsubscribeStopsAtItsFirstRefusal) {
  WyxClient client(Param());
  CreateInstanceAt(client, 0x5000);

  // Drops the calls made by the constructor and the creation, so the lists below hold only what
  // Unsubscribe does. The client keeps its handle, because only the fake is reset.
  libwyx_fake::Reset();
  libwyx_fake::ScriptResult("libwyx_unsubscribe", 13);
  static_cast<void>(CaptureStdout([&] { EXPECT_FALSE(client.Unsubscribe("news")); }));
  // The loop is not stopped when the first step is refused. The error text lookup belongs to the
  // report of that refusal.
  EXPECT_THAT(libwyx_fake::CalledFunctions(),
              ElementsAre("libwyx_unsubscribe", "libwyxcmp_strerror"));

  libwyx_fake::Reset();
  libwyx_fake::ScriptResult("libwyx_loop_stop", 59);
  static_cast<void>(CaptureStdout([&] { EXPECT_FALSE(client.Unsubscribe("news")); }));
  EXPECT_THAT(libwyx_fake::CalledFunctions(),
              ElementsAre("libwyx_unsubscribe", "libwyx_loop_stop",
                          "libwyxcmp_strerror"));

  libwyx_fake::Reset();
  EXPECT_TRUE(client.Unsubscribe("news"));
  const std::vector<libwyx_fake::Call> calls = libwyx_fake::Calls();
  // Two calls and no more: a success looks up no error text.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "news");
  EXPECT_EQ(calls[0].instance, HandleAt(0x5000));
  EXPECT_EQ(calls[1].function, "libwyx_loop_stop");
  EXPECT_EQ(calls[1].instance, HandleAt(0x5000));
}

// The stored callback goes from null, to null after the first refused start, to A, to A again
// after B is refused, and then to B. A refused start thus leaves the earlier callback in force,
// and subscribing before any start hands over null.
TEST_F(WyxClientTest, SubscribeHandsOverTheCallbackStoredBySuccessfulStarts) {
  WyxClient client(Param());
  CreateInstanceAt(client, 0x5000);
  int context = 0;

  EXPECT_TRUE(client.Subscribe("before", &context));
  libwyx_fake::ScriptResult("libwyx_loop_start", 59);
  static_cast<void>(CaptureStdout([&] { client.SetSubscribeCallbackFn(OnSubscriptionA); }));
  EXPECT_TRUE(client.Subscribe("after-refusal", nullptr));
  client.SetSubscribeCallbackFn(OnSubscriptionA);
  EXPECT_TRUE(client.Subscribe("after-start", &context));
  libwyx_fake::ScriptResult("libwyx_loop_start", 59);
  static_cast<void>(CaptureStdout([&] { client.SetSubscribeCallbackFn(OnSubscriptionB); }));
  EXPECT_TRUE(client.Subscribe("after-second-refusal", nullptr));
  client.SetSubscribeCallbackFn(OnSubscriptionB);
  EXPECT_TRUE(client.Subscribe("after-second-start", nullptr));

  const std::vector<libwyx_fake::Call> subscriptions =
      libwyx_fake::CallsTo("libwyx_subscribe");
  ASSERT_EQ(subscriptions.size(), 5u);
  EXPECT_EQ(subscriptions[0].text, "before");
  // Subscribing without a stored callback is not refused by the client; the library gets a null
  // callback along with the caller's context.
  EXPECT_EQ(subscriptions[0].subscribe_callback, nullptr);
  EXPECT_EQ(subscriptions[0].context, &context);
  EXPECT_EQ(subscriptions[0].instance, HandleAt(0x5000));
  EXPECT_EQ(subscriptions[1].subscribe_callback, nullptr);
  EXPECT_EQ(subscriptions[2].subscribe_callback, &OnSubscriptionA);
  EXPECT_EQ(subscriptions[2].context, &context);
  EXPECT_EQ(subscriptions[3].subscribe_callback, &OnSubscriptionA);
  EXPECT_EQ(subscriptions[4].subscribe_callback, &OnSubscriptionB);
  // Every SetSubscribeCallbackFn asked for the loop on the instance.
  const std::vector<libwyx_fake::Call> starts =
      libwyx_fake::CallsTo("libwyx_loop_start");
  // Two starts succeeded and two were refused. Each one reached the library, even when a callback
  // was already stored.
  ASSERT_EQ(starts.size(), 4u);
  EXPECT_EQ(starts.front().instance, HandleAt(0x5000));
}

// One callback serves both protocol numbers, so only the context tells the registrations apart.
// Each must keep its own pointer, here `first` for 100 and `second` for 200.
TEST_F(WyxClientTest, RouterEventsShareTheConstructorsCallbackWithTheirOwnContexts) {
  WyxClient client(Param());
  CreateInstanceAt(client, 0x5000);
  int first = 0;
  int second = 0;
  EXPECT_TRUE(client.RegisterRouterEvent(100, &first));
  EXPECT_TRUE(client.RegisterRouterEvent(200, &second));
  EXPECT_TRUE(client.UnregisterRouterEvent(100));

  const std::vector<libwyx_fake::Call> registrations =
      libwyx_fake::CallsTo("libwyx__registerRouterEvent");
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(registrations[0].instance, HandleAt(0x5000));
  EXPECT_EQ(registrations[0].prot, 100);
  EXPECT_EQ(registrations[0].router_callback, &OnRouterEvent);
  EXPECT_EQ(registrations[0].context, &first);
  EXPECT_EQ(registrations[1].prot, 200);
  EXPECT_EQ(registrations[1].router_callback, &OnRouterEvent);
  EXPECT_EQ(registrations[1].context, &second);
  const std::vector<libwyx_fake::Call> removals =
      libwyx_fake::CallsTo("libwyx__unregisterRouterEvent");
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals.front().instance, HandleAt(0x5000));
  EXPECT_EQ(removals.front().prot, 100);
}

TEST_F(WyxClientTest, PublishAndReconnectionReachTheLibraryUnchanged) {
  WyxClient client(Param());
  CreateInstanceAt(client, 0x5000);
  // The length of 4 keeps both zero bytes, the last one included; without it the payload would be
  // just "a".
  const std::string payload("a\0b\0", 4);
  EXPECT_TRUE(client.Publish("sensors/0", WyxData{7, 9, payload}));
  EXPECT_TRUE(client.Publish("sensors/1", WyxData{7, 9, ""}));
  // A negative delay is handed over as it is; the client sets no range of its own.
  client.AutoReConnectDelaySet(-1);
  EXPECT_TRUE(client.ReConnect(42));

  const std::vector<libwyx_fake::Call> publications =
      libwyx_fake::CallsTo("libwyx_publish");
  ASSERT_EQ(publications.size(), 2u);
  EXPECT_EQ(publications[0].instance, HandleAt(0x5000));
  EXPECT_EQ(publications[0].cmd_group, 7u);
  EXPECT_EQ(publications[0].cmd, 9u);
  EXPECT_EQ(publications[0].text, "sensors/0");
  EXPECT_EQ(publications[0].payload, payload);
  EXPECT_EQ(publications[0].length, 4u);
  EXPECT_EQ(publications[1].length, 0u);
  EXPECT_EQ(libwyx_fake::LastCallTo("libwyx_reconnect_delay_set").delay, -1);
  EXPECT_EQ(libwyx_fake::LastCallTo("libwyx_reconnect").instance,
            HandleAt(0x5000));
}

TEST_F(WyxClientTest, ScanningInvolvesNoInstance) {
  WyxClient client(Param());
  CreateInstanceAt(client, 0x5000);
  int context = 0;
  // A lambda without captures converts to a plain function pointer, which is what the library
  // takes and what the comparison below needs.
  auto on_scan = [](_WyxDevice, void*) {};
  // Clears the start-up and creation calls, so the three positions checked below belong to the
  // scan operations.
  libwyx_fake::Reset();
  EXPECT_TRUE(client.RegisterScanEvent(on_scan, &context));
  client.StartScan();
  client.StopScan();
  const std::vector<libwyx_fake::Call> calls = libwyx_fake::Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].scan_callback, static_cast<ScanEventCallback>(on_scan));
  EXPECT_EQ(calls[0].context, &context);
  EXPECT_EQ(calls[1].function, "libwyx_startWyxScan");
  EXPECT_EQ(calls[2].function, "libwyx_stopWyxScan");
}

TEST_F(WyxClientTest, ErrnoAndErrorTextComeFromTheLibrary) {
  WyxClient client(Param());
  libwyx_fake::ScriptResult("libwyx_get_errno", -77);
  EXPECT_EQ(client.GetErrno(), -77);
  libwyx_fake::SetErrorText(260, "net time-out");
  EXPECT_EQ(client.GetErrorMessage(260), "net time-out");
  // No text was set for 261, so the fake's fallback text comes back unchanged.
  EXPECT_EQ(client.GetErrorMessage(261), "Unknown error");
}

// A client that words the library's errors itself, overriding both to their
// documented signatures.
class WordingClient : public WyxClient {
 public:
  using WyxClient::WyxClient;
  // A number that is not scripted anywhere, so seeing it proves that the override answered.
  int GetErrno() override { return 4242; }
  std::string GetErrorMessage(int code) override {
    return "worded " + std::to_string(code);
  }
};

// Each of the three scripts refuses one call. The constructor's report uses the library's text,
// because a virtual call during base construction cannot reach the derived class; the two later
// ones use the override, whichever class writes the report.
TEST_F(WyxClientTest, ReportsUseAnOverriddenErrorTextExceptAtStartUp) {
  libwyx_fake::SetErrorText(3, "not initialised");
  libwyx_fake::ScriptResult("libwyx_init", 3);
  libwyx_fake::ScriptResult("libwyx_getRemoteWyxDeviceId", 260);
  libwyx_fake::ScriptResult("libwyx_sync_send", -18);
  std::vector<LogRecord> records = RecordsOf([] {
    WordingClient client(Param());
    // Calling through the base reference checks that GetErrno is dispatched to the override.
    Wyx& connection = client;
    EXPECT_EQ(connection.GetErrno(), 4242);
    client.GetRemoteDeviceId("127.0.0.1", 1000);  // reported by the base
    client.SyncSend(WyxData{}, 1000);             // reported by the client
  });
  ASSERT_EQ(records.size(), 3u);
  // The start-up report is written before the derived part exists.
  EXPECT_EQ(records[0].message,
            "Pleast check , Error code is [3],ErrMsg is [not initialised]");
  EXPECT_EQ(records[1].message,
            "Please check, Error code is [260],ErrMsg is [worded 260]");
  EXPECT_EQ(records[2].message,
            "Please check, Error code is [-18],ErrMsg is [worded -18]");
}

TEST_F(WyxClientTest, EveryClientStartsTheLibraryEvenAfterARefusal) {
  libwyx_fake::ScriptResult("libwyx_init", 3);
  std::vector<LogRecord> records = RecordsOf([] {
    WyxClient refused(Param());
    WyxClient started(Param());
    std::shared_ptr<_WyxDeviceId> id = refused.GetLocalDeviceId();
    // The client whose start-up was refused is still usable: it goes on to create an instance, and
    // the library decides whether that works.
    EXPECT_NE(refused.CreateInstance(id, Wyx::TransferType::kDefault), nullptr);
  });
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.front().level, "FATAL");
  EXPECT_EQ(libwyx_fake::CallsTo("libwyx_init").size(), 2u);
  // Only `refused` created an instance, so only its destructor releases one.
  EXPECT_EQ(libwyx_fake::CallsTo("libwyx_releaseInstance").size(), 1u);
}

// A connection that keeps every default of the base.
class BareConnection : public Wyx {
 public:
  // The test body calls none of these overrides. They give inert answers so that the class can be
  // instantiated, and everything under test is inherited from the base.
  void AutoReConnectDelaySet(int) override {}
  bool ReConnect(int) override { return false; }
  bool Publish(const std::string&, WyxData) override { return false; }
  void SetSubscribeCallbackFn(SubscribeCallback) override {}
  bool Subscribe(const std::string&, void*) override { return false; }
  bool Unsubscribe(const std::string&) override { return false; }
  bool ReleaseInstance() override { return false; }
};

TEST_F(WyxClientTest, BaseDefaultsTouchNothing) {
  std::vector<LogRecord> records = RecordsOf([] {
    BareConnection connection;
    std::shared_ptr<_WyxDeviceId> id = connection.GetLocalDeviceId();
    // The identifier lookup does reach the library. Resetting after it leaves an empty call log,
    // in which any call made by the defaults would show.
    libwyx_fake::Reset();
    uint16_t prot = 504;
    // The 'x' filling and the 504 above are there to be found unchanged: a default that wrote to
    // its arguments would fail the last two checks.
    std::vector<char> buffer(8, 'x');
    EXPECT_EQ(connection.ServiceSyncRecv(nullptr, prot, buffer, 1000), -1);
    EXPECT_EQ(connection.RegiserHanlder(nullptr, 504, nullptr), -1);
    EXPECT_EQ(connection.CreateInstance(id, Wyx::TransferType::kDefault), nullptr);
    EXPECT_EQ(connection.CreateInstanceEx(id, Wyx::TransferType::kDefault, 1000,
                                          nullptr),
              nullptr);
    EXPECT_EQ(prot, 504);
    EXPECT_EQ(buffer, std::vector<char>(8, 'x'));
  });
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(libwyx_fake::Calls().empty());
}

}  // namespace
}  // namespace tallix::ovra_service
