// Publish/subscribe, router events and scanning of the messaging library,
// against an in-process device.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"
#include "wire/error_codes.h"
#include "wire/frame.h"

namespace ovra_device::testing {
namespace {

namespace wire = libwyx::wire;

// One callback's arguments, held as owned strings so that a test can compare them after the
// callback has returned. A router event fills only cmd_group, with its protocol number, and
// payload.
struct Delivery {
  uint32_t cmd_group;
  uint32_t cmd;
  std::string topic;
  std::string payload;
};

// Collects what the library delivers; the context pointer is one of these.
struct Inbox {
  // Guards deliveries: a callback may append while the test's thread reads.
  std::mutex mu;
  std::vector<Delivery> deliveries;

  static void OnPublication(uint32_t cmd_group, uint32_t cmd, const char* topic,
                            const char* payload, uint32_t length, void* context) {
    auto* inbox = static_cast<Inbox*>(context);
    std::lock_guard<std::mutex> lock(inbox->mu);
    // Built from the length and not up to a terminator, so a payload with a zero byte inside, such
    // as the three bytes p, 0, q, is kept whole.
    inbox->deliveries.push_back({cmd_group, cmd, topic, std::string(payload, length)});
  }
  // Router events have a protocol number and no topic or command. The number goes into cmd_group,
  // so that both callbacks can share one Delivery type.
  static void OnRouterEvent(uint16_t prot, const char* data, uint32_t length, void* context) {
    auto* inbox = static_cast<Inbox*>(context);
    std::lock_guard<std::mutex> lock(inbox->mu);
    inbox->deliveries.push_back({prot, 0, "", std::string(data, length)});
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu);
    return deliveries.size();
  }
  // Returns a copy, so that a test can walk through it without the lock while more deliveries come
  // in.
  std::vector<Delivery> Snapshot() {
    std::lock_guard<std::mutex> lock(mu);
    return deliveries;
  }
};

class EventsTest : public LibraryTest {
 protected:
  // Members, so that they outlive the instance, which TearDown releases.
  Inbox first_;
  Inbox second_;

  // The group and command are fixed, so that a test can check that both arrive unchanged beside
  // the topic and payload.
  int32_t Publish(const std::string& topic, const std::string& payload) {
    return libwyx_publish(handle_, 0x301, 5, topic.c_str(), payload.data(),
                          static_cast<uint32_t>(payload.size()));
  }
};

TEST_F(EventsTest, SubscriptionsMatchWholeTopicsOnly) {
  Inbox& exact = first_;
  ASSERT_EQ(libwyx_loop_start(handle_), 0);
  EXPECT_EQ(libwyx_loop_start(handle_), 0) << "a second start changes nothing";
  ASSERT_EQ(libwyx_subscribe(handle_, "a/b", &Inbox::OnPublication, &exact), 0);

  // The length is given because a string made from the literal alone would end at the zero byte.
  const std::string payload("p\0q", 3);
  // Topics that share a prefix with the subscription, in either direction.
  for (const char* other : {"a/bc", "a", "a/b/c"}) ASSERT_EQ(Publish(other, "no"), 0);
  // Publishes again on each try, so a publication that went out before the subscription took hold
  // does not fail the test. The inbox may therefore hold several copies, which is why the loop
  // below checks the content of each and not their number.
  ASSERT_TRUE(Eventually(kPatience, [&] {
    EXPECT_EQ(Publish("a/b", payload), 0);
    return exact.Count() > 0;
  }));
  for (const Delivery& d : exact.Snapshot()) {
    EXPECT_EQ(d.topic, "a/b");
    EXPECT_EQ(d.payload, payload);
    EXPECT_EQ(d.cmd_group, 0x301u);
    EXPECT_EQ(d.cmd, 5u);
  }
}

TEST_F(EventsTest, UnsubscribedTopicIsNoLongerDelivered) {
  Inbox& first = first_;
  Inbox& marker = second_;
  // The two topics go to separate inboxes, so that the count of one is not disturbed by the other.
  ASSERT_EQ(libwyx_subscribe(handle_, "first", &Inbox::OnPublication, &first), 0);
  ASSERT_EQ(libwyx_subscribe(handle_, "marker", &Inbox::OnPublication, &marker), 0);
  ASSERT_EQ(libwyx_loop_start(handle_), 0) << "subscriptions made before the start count";
  ASSERT_TRUE(Eventually(kPatience, [&] {
    EXPECT_EQ(Publish("first", "1"), 0);
    return first.Count() > 0;
  }));

  ASSERT_EQ(libwyx_unsubscribe(handle_, "first"), 0);
  // The first call removed the subscription, so a repeat finds nothing to remove and says so.
  EXPECT_EQ(libwyx_unsubscribe(handle_, "first"), wire::kErrNoObject);
  // Read only after the unsubscribe: the loop above may have published "first" more than once, and
  // copies that arrived until now are legitimate.
  const size_t before = first.Count();
  // Events keep their order, so once the marker is in, "first" was passed by.
  ASSERT_EQ(Publish("first", "2"), 0);
  ASSERT_TRUE(Eventually(kPatience, [&] {
    EXPECT_EQ(Publish("marker", "m"), 0);
    return marker.Count() > 0;
  }));
  EXPECT_EQ(first.Count(), before);

  ASSERT_EQ(libwyx_loop_stop(handle_), 0);
  EXPECT_EQ(libwyx_loop_stop(handle_), 0) << "stopping a stopped loop changes nothing";
}

TEST_F(EventsTest, PublishRefusesBadArguments) {
  EXPECT_EQ(Publish("", "x"), wire::kErrParameter);
  EXPECT_EQ(libwyx_publish(handle_, 1, 1, nullptr, "x", 1), wire::kErrParameter);
  // A null payload is accepted together with length 0, whereas a null topic is refused just as an
  // empty one is.
  EXPECT_EQ(libwyx_publish(handle_, 1, 1, "t", nullptr, 0), 0) << "an empty payload is fine";
  EXPECT_EQ(libwyx_subscribe(handle_, "t", nullptr, nullptr), wire::kErrParameter);
}

TEST_F(EventsTest, PublishesAtTheLimitsAndRefusesOneByteOver) {
  Inbox& inbox = first_;
  const std::string topic(wire::kMaxTopicSize, 't');
  const std::string payload(wire::kMaxPayloadSize, 'p');
  ASSERT_EQ(libwyx_loop_start(handle_), 0);
  ASSERT_EQ(libwyx_subscribe(handle_, topic.c_str(), &Inbox::OnPublication, &inbox), 0);
  // Topic and payload are both at their maximum in the same message, so the limits must hold
  // together and not just one at a time.
  ASSERT_EQ(Publish(topic, payload), 0);
  ASSERT_TRUE(Eventually(kPatience, [&] { return inbox.Count() > 0; }));
  const Delivery delivered = inbox.Snapshot().front();
  EXPECT_EQ(delivered.topic, topic);
  EXPECT_EQ(delivered.payload.size(), payload.size());

  // The two excesses have different codes: a topic too long is a bad argument, a payload too long
  // is a message size error.
  EXPECT_EQ(Publish(topic + "t", "x"), wire::kErrParameter);
  EXPECT_EQ(Publish(topic, payload + "p"), wire::kErrNetMsgSize);
}

TEST_F(EventsTest, RouterEventsGoToTheirProtocolNumber) {
  Inbox& monitor = first_;
  Inbox& seven = second_;
  ASSERT_EQ(libwyx__registerRouterEvent(handle_, 504, &Inbox::OnRouterEvent, &monitor), 0);
  ASSERT_EQ(libwyx__registerRouterEvent(handle_, 7, &Inbox::OnRouterEvent, &seven), 0);
  // One round sends to three numbers, with the unregistered one first. Were numbers matched by
  // prefix, "fifty" would turn up in an inbox and fail the payload checks below.
  const auto push = [&] {
    // 50 is unregistered, and a prefix of 504.
    EXPECT_TRUE(device_->server().PublishRouterEvent(50, "fifty").ok());
    EXPECT_TRUE(device_->server().PublishRouterEvent(504, "five-o-four").ok());
    EXPECT_TRUE(device_->server().PublishRouterEvent(7, "seven").ok());
  };
  // Waits for both inboxes, as either registration may take hold later than the other; rounds are
  // repeated until then.
  ASSERT_TRUE(Eventually(kPatience, [&] {
    push();
    return monitor.Count() > 0 && seven.Count() > 0;
  }));
  for (const Delivery& d : monitor.Snapshot()) {
    EXPECT_EQ(d.cmd_group, 504u);
    EXPECT_EQ(d.payload, "five-o-four");
  }
  for (const Delivery& d : seven.Snapshot()) EXPECT_EQ(d.payload, "seven");

  ASSERT_EQ(libwyx__unregisterRouterEvent(handle_, 504), 0);
  EXPECT_EQ(libwyx__unregisterRouterEvent(handle_, 504), wire::kErrNoObject);
  const size_t monitor_before = monitor.Count();
  const size_t seven_before = seven.Count();
  // Protocol 7 now serves as the marker: a round sends 504 ahead of it, so the wait ends on an
  // event that was sent after one for the number just unregistered.
  ASSERT_TRUE(Eventually(kPatience, [&] {
    push();
    return seven.Count() > seven_before;
  }));
  EXPECT_EQ(monitor.Count(), monitor_before);
}

// Collects the devices that a scan reports. The mutex is needed because the scan may call Record
// while the test polls Snapshot.
struct ScanLog {
  std::mutex mu;
  std::vector<_WyxDevice> devices;

  // Appends without looking for duplicates, so a device reported twice shows up as two entries.
  static void Record(_WyxDevice device, void* context) {
    auto* log = static_cast<ScanLog*>(context);
    std::lock_guard<std::mutex> lock(log->mu);
    log->devices.push_back(device);
  }
  std::vector<_WyxDevice> Snapshot() {
    std::lock_guard<std::mutex> lock(mu);
    return devices;
  }
};

// A port of 127.0.0.1 that closes every connection made to it at once and
// counts the bursts they come in: among the scan ports, the scan's sweeps.
// A sweep connects a few times within milliseconds (a probe, then a dial),
// and sweeps are a second apart.
class SweepCounter {
 public:
  SweepCounter() : port_(ovra_testing::FreePortPair()) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd_, 16) != 0) {
      // The destructor does not run when a constructor throws, so the socket has to be closed
      // here.
      if (fd_ >= 0) close(fd_);
      throw std::runtime_error("cannot listen on port " + std::to_string(port_));
    }
    // Started last, once the socket listens, because the thread uses fd_ from its first step.
    acceptor_ = std::jthread([this](std::stop_token stop) {
      std::optional<std::chrono::steady_clock::time_point> last;
      while (!stop.stop_requested()) {
        pollfd listening{fd_, POLLIN, 0};
        // The wait is limited to 20 ms so that a stop request is noticed soon; a bare accept()
        // would block until somebody connects, and the join in the destructor with it.
        if (poll(&listening, 1, 20) <= 0) continue;
        const int connection = accept(fd_, nullptr, nullptr);
        if (connection < 0) continue;
        close(connection);
        const auto now = std::chrono::steady_clock::now();
        // The gap is measured from the previous connection, not from the start of the burst.
        // Connections at 0, 3 and 1000 ms count as two bursts: the first has no predecessor, the
        // second comes 3 ms later, and the third follows after 997 ms.
        if (!last || now - *last > std::chrono::milliseconds(500)) ++count_;
        last = now;
      }
    });
  }
  ~SweepCounter() {
    acceptor_ = {};  // stops and joins before the socket goes
    close(fd_);
  }
  SweepCounter(const SweepCounter&) = delete;
  SweepCounter& operator=(const SweepCounter&) = delete;

  uint16_t port() const { return port_; }
  int count() const { return count_; }

 private:
  uint16_t port_;
  int fd_ = -1;
  // Atomic because the acceptor thread raises it while the test reads it.
  std::atomic<int> count_{0};
  std::jthread acceptor_;
};

TEST(LibraryScan, FindsTheDeviceOnLoopbackOnce) {
  ASSERT_EQ(libwyx_init(), 0);
  TestDevice device(ovra_testing::FreePortPair(), "scanned");
  ASSERT_TRUE(device.Start());
  // Its port and the event port after it, which answers no identity
  // request; then the counter, swept last.
  SweepCounter sweeps;
  // With the device on 47000 and the counter on 47010 this gives "47000-47001,47010".
  const std::string ports = std::to_string(device.port()) + "-" +
                            std::to_string(device.port() + 1) + "," +
                            std::to_string(sweeps.port());
  // Set before the scan starts, so that it looks at these ports only.
  setenv("LIBWYX_SCAN_PORTS", ports.c_str(), 1);
  ScanLog log;
  ASSERT_EQ(libwyx_registerWyxScanEvent(&ScanLog::Record, &log), 0);
  ASSERT_EQ(libwyx_startWyxScan(), 0);
  // The result is kept and asserted only after the scan has stopped and the variable is unset. An
  // assertion here would leave the test early, with the scan still holding a pointer to log.
  const bool found = Eventually(kPatience, [&] { return !log.Snapshot().empty(); });
  // Two more sweeps, which must not report it again (a sweep dials every
  // port, the counter's too, before it reports what answered).
  const int seen = sweeps.count();
  // Waits for two bursts, not one: a burst marks a sweep that is still dialling, and its report
  // comes later. Once the second begins, the sweep before it has had its chance to report.
  EXPECT_TRUE(Eventually(kPatience, [&] { return sweeps.count() >= seen + 2; }));
  EXPECT_EQ(libwyx_stopWyxScan(), 0);
  unsetenv("LIBWYX_SCAN_PORTS");
  ASSERT_TRUE(found);

  const auto devices = log.Snapshot();
  // A single entry shows both that later sweeps did not repeat the device and that its event port
  // was not taken for another one.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(0, std::memcmp(devices[0].id.octets, device.id().data(), 6));
  EXPECT_STREQ(devices[0].host, "127.0.0.1");
  EXPECT_EQ(devices[0].port, device.port());
  EXPECT_STREQ(devices[0].name, "scanned");
  // A scanned device can be connected to by its identifier.
  _WyxDeviceId id = devices[0].id;
  WyxHandle handle = libwyx_createInstanceEx(&id, WYX_TRANSFER_DEFAULT, 3000, nullptr, nullptr);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(libwyx_releaseInstance(handle), 0);
}

}  // namespace
}  // namespace ovra_device::testing
