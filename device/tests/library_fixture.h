// A test device and a library instance connected to it, through the C
// interface only.

#ifndef OVRA_DEVICE_TESTS_LIBRARY_FIXTURE_H_
#define OVRA_DEVICE_TESTS_LIBRARY_FIXTURE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libwyx.h"
#include "test_device.h"
#include "testing/eventually.h"
#include "testing/free_port_pair.h"

namespace ovra_device::testing {

using ovra_testing::Eventually;
// How long a test waits for what must come soon.
inline constexpr std::chrono::seconds kPatience(10);

// Records the connect callback's calls.
struct ConnectLog {
  // Held by Record while it changes both fields and by Statuses while it copies, since the
  // callback may run on another thread.
  std::mutex mu;
  std::vector<int32_t> statuses;
  _WyxDeviceId last_device{};

  static void Record(_WyxDeviceId* device, void* user, int32_t status) {
    auto* log = static_cast<ConnectLog*>(user);
    std::lock_guard<std::mutex> lock(log->mu);
    log->statuses.push_back(status);
    log->last_device = *device;
  }
  // Returns a copy, so a test can index it without holding the lock.
  std::vector<int32_t> Statuses() {
    std::lock_guard<std::mutex> lock(mu);
    return statuses;
  }
};

// Gives each test its own device and instance. The members are destroyed after TearDown has
// released the instance, so the connect callback's log outlives it.
class LibraryTest : public ::testing::Test {
 protected:
  static constexpr int32_t kTimeoutMs = 3000;

  // The order matters: the device must be answering before its identifier can be asked for, and
  // createInstanceEx needs that identifier.
  void SetUp() override {
    ASSERT_EQ(libwyx_init(), 0);
    device_ = std::make_unique<TestDevice>(ovra_testing::FreePortPair());
    ASSERT_TRUE(device_->Start());
    ASSERT_EQ(libwyx_getRemoteWyxDeviceId(device_->address().c_str(), kTimeoutMs, &id_), 0);
    handle_ = libwyx_createInstanceEx(&id_, WYX_TRANSFER_DEFAULT, kTimeoutMs,
                                      &ConnectLog::Record, &connects_);
    ASSERT_NE(handle_, nullptr) << "errno " << libwyx_get_errno();
  }

  void TearDown() override {
    // Null when SetUp failed early or when a test released the instance itself and cleared the
    // handle.
    if (handle_ != nullptr) {
      EXPECT_EQ(libwyx_releaseInstance(handle_), 0);
    }
  }

  // Sends a test command and receives its reply into `reply`; the receive's
  // result.
  int32_t Exchange(uint32_t cmd, const std::string& payload, std::string* reply,
                   int32_t timeout_ms = kTimeoutMs, uint32_t buffer_size = 4096) {
    const int32_t sent = libwyx_sync_send(handle_, kTestProt, kTestGroup, cmd, payload.data(),
                                          static_cast<uint32_t>(payload.size()), timeout_ms);
    // A failed send returns here without a receive and leaves `reply` as it was.
    if (sent <= 0) return sent;
    std::string buffer(buffer_size, '\0');
    uint16_t prot = 0;
    const int32_t received =
        libwyx_sync_recv(handle_, &prot, buffer.data(), buffer_size, timeout_ms);
    // Cuts the buffer to the received length; on a negative result `reply` keeps its old content.
    if (received >= 0) reply->assign(buffer, 0, static_cast<size_t>(received));
    return received;
  }

  std::unique_ptr<TestDevice> device_;
  _WyxDeviceId id_{};
  ConnectLog connects_;
  WyxHandle handle_ = nullptr;
};

}  // namespace ovra_device::testing

#endif  // OVRA_DEVICE_TESTS_LIBRARY_FIXTURE_H_
