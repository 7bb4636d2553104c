// ovra-monitor plot and scan as processes, against stand-in devices.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tool_process.h"

namespace ovra::monitor {
namespace {

using testing::ChildProcess;
using testing::Count;
using testing::DeviceProcess;
using testing::RunTool;

// Runs the tool as a process, reads back the SVG it wrote and checks it by counting substrings,
// without an XML parser.
TEST(PlotProcess, ThreePanelsWithALinePerDeviceAndALegend) {
  DeviceProcess first("127.0.0.2");
  DeviceProcess second("127.0.0.3");
  // The process id in the name keeps test processes that run at the same time off each other's
  // picture.
  const auto path = std::filesystem::temp_directory_path() /
                    ("ovra-monitor-plot-" + std::to_string(getpid()) + ".svg");
  const auto run = RunTool({"plot", "--device", first.address(), "--device", second.address(),
                            "--last", "10m", "--out", path.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  std::ifstream file(path);
  std::stringstream svg;
  svg << file.rdbuf();
  // Removed before the checks, so that a failing expectation leaves no file behind.
  std::filesystem::remove(path);
  const std::string text = svg.str();

  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");
  for (const char* panel : {"CPU (%)", "Memory used", "Disk used"}) {
    EXPECT_EQ(Count(text, panel), 1u) << panel;
  }
  EXPECT_EQ(Count(text, "<polyline "), 6u) << "three panels, two devices";
  // The angle brackets around the address demand an element whose whole text is the address, so a
  // mention inside a longer text does not count as the legend.
  EXPECT_EQ(Count(text, ">" + first.address() + "<"), 1u) << "legend";
  EXPECT_EQ(Count(text, ">" + second.address() + "<"), 1u) << "legend";
  EXPECT_NE(text.find("GiB"), std::string::npos) << "byte axes in binary units";
  // Self-contained: nothing fetched from elsewhere.
  EXPECT_EQ(text.find("href"), std::string::npos);
  // Every element that opens is closed (the document is well formed).
  EXPECT_EQ(Count(text, "<svg"), Count(text, "</svg>"));
  EXPECT_EQ(Count(text, "<style>"), Count(text, "</style>"));
  EXPECT_EQ(Count(text, "<text"), Count(text, "</text>"));
}

TEST(PlotProcess, AWindowWithoutSamplesIsAnEmptyPictureAndStatusOne) {
  DeviceProcess device("127.0.0.17");
  // With "-" as the output the picture goes to standard output, which is captured here in place of
  // a file.
  const auto run = RunTool({"plot", "--device", device.address(), "--from", "1000", "--to",
                            "2000", "--out", "-"},
                           ChildProcess::Output::kCaptureStdout);
  EXPECT_EQ(run.status, 1) << run.output;
  // One notice per panel: the three panels are drawn even when there is nothing to put in them.
  EXPECT_EQ(Count(run.output, ">no samples<"), 3u) << run.output;
}

TEST(ScanProcess, FindsTheDevicesOnTheScanPorts) {
  // Both devices share one address, so the port alone tells them apart. The two ports reach the
  // scan through its environment, joined by a comma.
  DeviceProcess north("127.0.0.1", "north");
  DeviceProcess south("127.0.0.1", "south");
  ChildProcess scan({OVRA_MONITOR_PATH, "scan", "--seconds", "3", "--format", "json"},
                    {"LIBWYX_SCAN_PORTS=" + std::to_string(north.port()) + "," +
                     std::to_string(south.port())},
                    ChildProcess::Output::kCaptureStdout);
  // Asserted, because the output of a failed scan need not be JSON that the next line can parse.
  ASSERT_EQ(scan.Wait(ChildProcess::Clock::now() + testing::kRunLimit), 0) << scan.output();
  const auto devices = nlohmann::json::parse(scan.output()).at("devices");
  ASSERT_EQ(devices.size(), 2u) << scan.output();
  for (const auto& device : devices) {
    // Six pairs of hex digits and five colons: 6 * 2 + 5 = 17 characters.
    EXPECT_EQ(device["id"].get<std::string>().size(), 17u);
    // The order of the answers is left open, so the name picks the address to expect.
    const std::string expected = device["name"] == "north" ? north.address() : south.address();
    EXPECT_EQ(device["address"], expected) << device;
  }
}

}  // namespace
}  // namespace ovra::monitor
