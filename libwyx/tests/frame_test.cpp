// The frame format shared by the library and the device.

#include "wire/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "wire/event_key.h"
#include "wire/identity.h"

namespace libwyx::wire {
namespace {

// Values wider than one byte, such as 504 (0x1f8) and 260 (0x104), let the round trip catch a lost
// high byte or a swapped order.
FrameHeader SampleHeader() {
  FrameHeader header;
  header.kind = FrameKind::kPublication;
  header.prot = 504;
  header.cmd_group = 0x301;
  header.cmd = 5;
  header.request_id = 0xdeadbeef;
  header.status = 260;
  return header;
}

TEST(Frame, RoundTripsEveryFieldLittleEndian) {
  // The explicit length keeps the leading NUL; without it the literal would read as an empty
  // string. The payload is thus tested as raw bytes, not as text.
  const std::string payload("\0pay\xff", 5);
  const std::string bytes = EncodeFrame(SampleHeader(), "a/b", payload);
  ASSERT_EQ(bytes.size(), kFrameHeaderSize + 3 + 5);
  // After the magic come version 1, kind 5, 504 as f8 01 and the topic length 3 as 03 00, low byte
  // first.
  EXPECT_EQ(bytes.substr(0, 8), std::string("WY\x01\x05\xf8\x01\x03\x00", 8));
  EXPECT_EQ(bytes.substr(16, 4), "\xef\xbe\xad\xde");

  const auto frame = DecodeFrame(bytes);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->header.kind, FrameKind::kPublication);
  EXPECT_EQ(frame->header.prot, 504);
  EXPECT_EQ(frame->header.cmd_group, 0x301u);
  EXPECT_EQ(frame->header.cmd, 5u);
  EXPECT_EQ(frame->header.request_id, 0xdeadbeefu);
  EXPECT_EQ(frame->header.status, 260);
  EXPECT_EQ(frame->topic, "a/b");
  EXPECT_EQ(frame->payload, payload);
}

TEST(Frame, RefusesWhatIsNotExactlyOneFrame) {
  const std::string good = EncodeFrame(SampleHeader(), "t", "payload");
  // Works on a copy, so a case differs from the good frame in one byte and its refusal can be put
  // down to that byte.
  const auto with = [&](size_t offset, char value) {
    std::string bytes = good;
    bytes[offset] = value;
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"short header", good.substr(0, kFrameHeaderSize - 1)},
      {"truncated payload", good.substr(0, good.size() - 1)},
      {"trailing byte", good + "x"},
      {"magic", with(0, 'X')},
      {"version", with(2, 2)},
      {"kind 0", with(3, 0)},
      {"unknown kind", with(3, 7)},
      {"topic length beyond the bytes", with(6, 9)},
      {"payload length beyond the limit", with(27, 0x7f)},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeFrame(c.bytes).has_value()) << c.what;
}

TEST(EventKey, KeysEndInNulSoPrefixesSelectExactly) {
  // The length 5 counts the closing NUL, which belongs to the key.
  EXPECT_EQ(TopicKey("a/b"), std::string("ta/b\0", 5));
  EXPECT_EQ(RouterEventKey(504), std::string("r504\0", 5));
  // "r50" + NUL is no prefix of "r504" + NUL.
  EXPECT_NE(RouterEventKey(504).rfind(RouterEventKey(50), 0), 0u);
  // The NUL that ends the key is where the event splits; text without one is refused.
  const std::string event = TopicKey("x") + "frame";
  const auto parts = SplitEvent(event);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->key, TopicKey("x"));
  EXPECT_EQ(parts->frame, "frame");
  EXPECT_FALSE(SplitEvent("no key end").has_value());
}

TEST(Identity, TextAndAnswerRoundTrip) {
  const DeviceId id = DerivedDeviceId("host", 50504);
  EXPECT_EQ(id[0], 0x02);
  // 50504 is 0xc548, held high byte first in the last two id bytes, unlike the frame's fields.
  EXPECT_EQ(id[4], 0xc5);
  EXPECT_EQ(id[5], 0x48);
  EXPECT_NE(DerivedDeviceId("host", 50506), id);
  EXPECT_EQ(ParseDeviceId(FormatDeviceId(id)), id);

  const auto decoded = DecodeIdentity(EncodeIdentity({id, "dev"}));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->id, id);
  EXPECT_EQ(decoded->name, "dev");
  // "short" has 5 bytes, fewer than the 6 of an id; the next answer is one byte past the longest
  // name.
  EXPECT_FALSE(DecodeIdentity("short").has_value());
  EXPECT_FALSE(DecodeIdentity(std::string(6 + kMaxDeviceNameSize + 1, 'n')).has_value());
}

}  // namespace
}  // namespace libwyx::wire
