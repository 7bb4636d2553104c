// What --device accepts, and the label a device goes by.
#include "core/device_address.h"

#include <gtest/gtest.h>

#include <string>

namespace ovra::monitor {
namespace {

TEST(ParseDeviceAddress, HostAndOptionalPort) {
  struct Case {
    const char* text;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", 0},
      {"10.1.2.3:50504", "10.1.2.3", 50504},
      {"localhost:1", "localhost", 1},
      {"192.168.0.1:65535", "192.168.0.1", 65535},
      {"device.local", "device.local", 0},
      {"rack-7.example.org:50504", "rack-7.example.org", 50504},
      {"a1", "a1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = ParseDeviceAddress(c.text);
    // Ends the test at a refused text, because the lines below dereference the result.
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    // The label gives the text back as typed: "a1" with port 0 stays "a1", without a ":0".
    EXPECT_EQ(address->Label(), c.text);
  }
}

TEST(ParseDeviceAddress, RefusesWhatTheLibraryCannotReach) {
  // Digits and dots only are a mistyped IPv4 address, never a name that the
  // resolver would read in a shorthand form.
  for (const char* text : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4:", "1.2.3.4:0",
                           "1.2.3.4:65536", "1.2.3.4:80x", "1.2.3.4:+80", ":80", " 1.2.3.4",
                           "-device", "device-", "dev ice", "dev_ice", "a..b", "a.", ".a",
                           "d\x1b[2J", "h\xc3\xa9te"}) {
    EXPECT_FALSE(ParseDeviceAddress(text).has_value()) << text;
    // Searching backwards from position 0 can match only at the start, so 0 means that the message
    // begins with these words.
    EXPECT_EQ(DeviceAddressError(text).rfind("is not ADDR[:PORT]", 0), 0u) << text;
  }
  // One byte over the 63 that DNS allows a label.
  EXPECT_FALSE(ParseDeviceAddress(std::string(64, 'a')).has_value()) << "a label of 64";
  std::string longest;  // 253 bytes in labels of 9 and dots
  while (longest.size() < 250) longest += "abcdefghi.";
  // The loop stops at 25 rounds of 10 bytes, 250 in all, and these three make 253. One more letter
  // leaves the last label at 4 bytes, so only the total length can be the reason for refusal.
  longest += "abc";
  ASSERT_EQ(longest.size(), 253u);
  EXPECT_TRUE(ParseDeviceAddress(longest).has_value());
  EXPECT_FALSE(ParseDeviceAddress(longest + "d").has_value()) << "a name of 254";
}

TEST(ParseDeviceAddress, AnIpv6LiteralIsRefusedForWhatItIs) {
  for (const char* text : {"::1", "[::1]:50504", "fe80::1", "1.2.3.4:80:81"}) {
    EXPECT_FALSE(ParseDeviceAddress(text).has_value()) << text;
    EXPECT_NE(DeviceAddressError(text).find("IPv6"), std::string::npos) << text;
  }
  // An address that parses has no error text.
  EXPECT_EQ(DeviceAddressError("127.0.0.1:50504"), "");
}

}  // namespace
}  // namespace ovra::monitor
