// Payloads that do not fit the library's 32-bit length. The strings are made
// with resize_and_overwrite, which (with GCC's library and compiler) leaves
// their 4 GiB unwritten: the pages are reserved but never touched, so the test
// costs address space, not memory. Where that does not hold, the tests skip:
// the sanitizer runtimes write shadow memory for the whole block, and clang
// 14 zero-fills what resize_and_overwrite allocates. The wrapper's other tests
// run under the sanitizers all the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libwyx_recording_fake.h"
#include "log_capture.h"
#include "wyx/wyx_client.h"

namespace tallix::ovra_service {
namespace {

#if defined(__clang__) || defined(__SANITIZE_ADDRESS__) || \
    defined(__SANITIZE_THREAD__)
constexpr bool kHugeStringsAreCheap = false;
#else
constexpr bool kHugeStringsAreCheap = true;
#endif

constexpr std::size_t kLimit = UINT32_MAX;

// A string of `size` bytes whose contents were never written.
std::string Untouched(std::size_t size) {
  std::string text;
  text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
  return text;
}

class OversizePayloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kHugeStringsAreCheap) {
      GTEST_SKIP() << "a 4 GiB string would be written in full in this build";
    }
    libwyx_fake::Reset();
  }
};

TEST_F(OversizePayloadTest, SyncSendRefusesBeforeTheLibrary) {
  WyxClient client(WyxClientParam{nullptr, nullptr, 504});
  int result = 0;
  const std::vector<test_support::LogRecord> records =
      test_support::ParseLogRecords(test_support::CaptureStdout([&] {
        result = client.SyncSend(WyxData{0x301, 5, Untouched(kLimit + 1)}, 1000);
      }));
  EXPECT_EQ(result, -11);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, "ERROR");
  EXPECT_EQ(records[0].file, "ovra_service/src/wyx/wyx_client.cpp");
  EXPECT_EQ(records[0].tag, "ovra.service.wyx.SyncSend [libwyx_sync_send] Error");
  EXPECT_EQ(records[0].message,
            "Please check, Error code is [-11],ErrMsg is [Payload too large "
            "for a 32-bit length]");
  EXPECT_TRUE(libwyx_fake::CallsTo("libwyx_sync_send").empty());
}

TEST_F(OversizePayloadTest, PublishRefusesBeforeTheLibrary) {
  WyxClient client(WyxClientParam{nullptr, nullptr, 504});
  bool published = true;
  const std::vector<test_support::LogRecord> records =
      test_support::ParseLogRecords(test_support::CaptureStdout([&] {
        published = client.Publish("news", WyxData{1, 2, Untouched(kLimit + 1)});
      }));
  EXPECT_FALSE(published);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tag, "ovra.service.wyx.Publish [libwyx_publish] Error");
  EXPECT_EQ(records[0].message,
            "Please check, Error code is [11],ErrMsg is [Payload too large "
            "for a 32-bit length]");
  EXPECT_TRUE(libwyx_fake::CallsTo("libwyx_publish").empty());
}

TEST_F(OversizePayloadTest, LargestFittingPayloadIsSentWhole) {
  WyxClient client(WyxClientParam{nullptr, nullptr, 504});
  WyxData data{0x301, 5, Untouched(kLimit)};
  EXPECT_EQ(client.SyncSend(data, 1000), 1);
  // Moved, not copied: a copy would write all of its bytes.
  EXPECT_TRUE(client.Publish("news", std::move(data)));
  ASSERT_EQ(libwyx_fake::CallsTo("libwyx_sync_send").size(), 1u);
  EXPECT_EQ(libwyx_fake::CallsTo("libwyx_sync_send").front().length, kLimit);
  ASSERT_EQ(libwyx_fake::CallsTo("libwyx_publish").size(), 1u);
  EXPECT_EQ(libwyx_fake::CallsTo("libwyx_publish").front().length, kLimit);
}

}  // namespace
}  // namespace tallix::ovra_service
