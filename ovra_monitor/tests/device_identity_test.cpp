// What a scan reports of a device, as the scan command and the exporter
// read it.
#include "core/device_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace ovra::monitor {
namespace {

_WyxDevice Reported(const std::string& host, uint16_t port, const std::string& name) {
  _WyxDevice device{};
  const unsigned char id[] = {0x02, 0x00, 0xab, 0x0c, 0xff, 0x10};
  std::memcpy(&device.id, id, sizeof(id));
  // Copies as the library fills the fields: without a NUL when one fills
  // the field.
  std::memcpy(device.host, host.data(), std::min(host.size(), sizeof(device.host)));
  std::memcpy(device.name, name.data(), std::min(name.size(), sizeof(device.name)));
  device.port = port;
  return device;
}

TEST(FoundDeviceOf, ReadsEachFieldToItsEndAndTheIdentifierAsDevicesShowIt) {
  const std::string full_host(sizeof(_WyxDevice::host), '7');
  const std::string full_name(sizeof(_WyxDevice::name), 'n');
  const struct {
    std::string what;
    _WyxDevice reported;
    std::string label;
    std::string name;
  } cases[] = {
      {"short fields", Reported("127.0.0.2", 47000, "rack-a"), "127.0.0.2:47000", "rack-a"},
      {"an empty name", Reported("127.0.0.3", 1, ""), "127.0.0.3:1", ""},
      {"fields filled without a NUL", Reported(full_host, 65535, full_name),
       full_host + ":65535", full_name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FoundDevice found = FoundDeviceOf(c.reported);
    EXPECT_EQ(found.address.Label(), c.label);
    EXPECT_EQ(found.name, c.name);
    EXPECT_EQ(found.id, "02:00:ab:0c:ff:10");
  }
}

}  // namespace
}  // namespace ovra::monitor
