// The exporter's inputs: the devices file and the listen address.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/devices_file.h"
#include "http/listen_address.h"

namespace ovra::monitor {
namespace {

std::vector<std::string> Labels(const Result<std::vector<DeviceAddress>>& file) {
  std::vector<std::string> labels;
  if (!file.ok()) return labels;
  for (const DeviceAddress& device : *file) labels.push_back(device.Label());
  return labels;
}

TEST(ExportDevicesFile, Lines) {
  const struct {
    const char* text;
    std::vector<std::string> labels;
    const char* error;
  } cases[] = {
      {"", {}, ""},
      {"# only a comment\n\n   \n", {}, ""},
      {"127.0.0.2\n127.0.0.3:6000\n", {"127.0.0.2", "127.0.0.3:6000"}, ""},
      // Comments after an address, blanks and CR-LF line ends, no final line end.
      {"  127.0.0.2  # rack 1\r\n\t127.0.0.3:6000", {"127.0.0.2", "127.0.0.3:6000"}, ""},
      {"127.0.0.2\n127.0.0.2\n", {"127.0.0.2"}, ""},
      {"127.0.0.2\nnot an address\n", {}, "line 2: 'not an address' is not ADDR or ADDR:PORT"},
      {"127.0.0.2:0\n", {}, "line 1: '127.0.0.2:0' is not ADDR or ADDR:PORT"},
      {"127.0.0.2:70000\n", {}, "line 1: '127.0.0.2:70000' is not ADDR or ADDR:PORT"},
      // A bad line is quoted in an error that may reach a terminal.
      {"\x1b[2J\xff\n", {}, "line 1: '\\x1b[2J\xEF\xBF\xBD' is not ADDR or ADDR:PORT"},
  };
  for (const auto& c : cases) {
    const Result<std::vector<DeviceAddress>> file = ParseDevicesFile(c.text);
    EXPECT_EQ(Labels(file), c.labels) << c.text;
    EXPECT_EQ(file.error(), c.error) << c.text;
  }
}

TEST(ExportDevicesFile, BoundedInDevicesAndBytes) {
  std::string many;
  for (size_t i = 0; i <= kMaxDevicesInFile; ++i) {
    many += "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + "\n";
  }
  EXPECT_EQ(ParseDevicesFile(many).error(), "more than 1024 devices");

  const std::string path = ::testing::TempDir() + "export_devices_file_test.txt";
  std::ofstream(path) << std::string(kMaxDevicesFileBytes + 1, '#');
  EXPECT_EQ(ReadDevicesFile(path).error(), path + " is larger than 1048576 bytes");
  std::remove(path.c_str());
  EXPECT_EQ(ReadDevicesFile(path).error(), "cannot read " + path + ": No such file or directory");
}

// A FIFO would block an open or a read until a writer came; a device or a
// directory is no list of devices.
TEST(ExportDevicesFile, OnlyRegularFiles) {
  const std::string fifo = ::testing::TempDir() + "export_devices_file_fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadDevicesFile(fifo).error(), fifo + " is not a regular file");
  std::remove(fifo.c_str());
  EXPECT_EQ(ReadDevicesFile("/dev/zero").error(), "/dev/zero is not a regular file");
  EXPECT_EQ(ReadDevicesFile("/").error(), "/ is not a regular file");
}

TEST(ExportListenAddress, Parse) {
  const struct {
    const char* text;
    bool valid;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:9464", true, "127.0.0.1", 9464},
      {"0.0.0.0:0", true, "0.0.0.0", 0},
      {"localhost:65535", true, "localhost", 65535},
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {":9464", true, "0.0.0.0", 9464},  // every interface, as exporters write it
      {":", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:-1", false, "", 0},
      {"127.0.0.1:94x", false, "", 0},
      {"::1:9464", false, "", 0},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseListenAddress(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
  }
}

}  // namespace
}  // namespace ovra::monitor
