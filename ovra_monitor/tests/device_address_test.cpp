// What --device accepts, and the label a device goes by.
#include "core/device_address.h"

#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = ParseDeviceAddress(c.text);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->Label(), c.text);
  }
}

TEST(ParseDeviceAddress, RefusesWhatTheLibraryCannotReach) {
  for (const char* text : {"", "device.local", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4:",
                           "1.2.3.4:0", "1.2.3.4:65536", "1.2.3.4:80x", "1.2.3.4:+80",
                           "1.2.3.4:80:81", "::1", ":80", " 1.2.3.4"}) {
    EXPECT_FALSE(ParseDeviceAddress(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace ovra::monitor
