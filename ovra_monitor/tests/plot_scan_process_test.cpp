// ovra-monitor plot and scan as processes, against stand-in devices.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testing/free_port_pair.h"
#include "tool_process.h"

namespace ovra::monitor {
namespace {

using testing::ChildProcess;
using testing::Count;
using testing::DeviceProcess;
using testing::RunTool;

TEST(PlotProcess, ThreePanelsWithALinePerDeviceAndALegend) {
  DeviceProcess first("127.0.0.2");
  DeviceProcess second("127.0.0.3");
  // The process id in the name keeps two runs of this test at the same time from writing the same
  // file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("ovra-monitor-plot-" + std::to_string(getpid()) + ".svg");
  const auto run = RunTool({"plot", "--device", first.address(), "--device", second.address(),
                            "--last", "10m", "--out", path.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  std::ifstream file(path);
  std::stringstream svg;
  svg << file.rdbuf();
  // The picture is already in memory, so removing the file before the checks leaves nothing behind
  // when one of them fails.
  std::filesystem::remove(path);
  const std::string text = svg.str();

  // A search backwards from position 0 can match only there, so a result of 0 means that the text
  // begins with these two lines.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");
  for (const char* panel : {"CPU (%)", "Memory used", "Disk used"}) {
    EXPECT_EQ(Count(text, panel), 1u) << panel;
  }
  EXPECT_EQ(Count(text, "<polyline "), 6u) << "three panels, two devices";
  // The angle brackets make the address the whole text of an element, so an address inside a
  // longer text is not counted.
  EXPECT_EQ(Count(text, ">" + first.address() + "<"), 1u) << "legend";
  EXPECT_EQ(Count(text, ">" + second.address() + "<"), 1u) << "legend";
  EXPECT_NE(text.find("GiB"), std::string::npos) << "byte axes in binary units";
  // Self-contained: nothing fetched from elsewhere.
  EXPECT_EQ(text.find("href"), std::string::npos);
  // Every element that opens is closed (the document is well formed).
  EXPECT_EQ(Count(text, "<svg"), Count(text, "</svg>"));
  EXPECT_EQ(Count(text, "<style>"), Count(text, "</style>"));
  // The opening tag is counted without its closing bracket, because a text element may carry
  // attributes.
  EXPECT_EQ(Count(text, "<text"), Count(text, "</text>"));
}

TEST(PlotProcess, AWindowWithoutSamplesIsAnEmptyPictureAndStatusOne) {
  DeviceProcess device("127.0.0.17");
  // The window ends long before the device takes its first sampling. The picture goes to standard
  // output, the only stream captured here.
  const auto run = RunTool({"plot", "--device", device.address(), "--from", "1000", "--to",
                            "2000", "--out", "-"},
                           ChildProcess::Output::kCaptureStdout);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(Count(run.output, ">no samples<"), 3u) << run.output;
}

TEST(ScanProcess, FindsTheDevicesOnTheScanPortsInAlignedColumns) {
  DeviceProcess north("127.0.0.1", "north");
  DeviceProcess south("127.0.0.1", "south-annex");
  // Both devices share one address and differ only in their ports, so the scan is given both
  // ports, separated by a comma.
  const std::vector<std::string> ports = {"LIBWYX_SCAN_PORTS=" + std::to_string(north.port()) +
                                          "," + std::to_string(south.port())};
  const auto json = RunTool({"scan", "--seconds", "3", "--format", "json"},
                            ChildProcess::Output::kCaptureStdout, ports);
  // This has to stop the test on failure, since parsing an output that is not JSON would throw.
  ASSERT_EQ(json.status, 0) << json.output;
  const auto devices = nlohmann::json::parse(json.output).at("devices");
  ASSERT_EQ(devices.size(), 2u) << json.output;
  for (const auto& device : devices) {
    // Six groups of two digits with five separators make 17 characters.
    EXPECT_EQ(device["id"].get<std::string>().size(), 17u);
    const std::string expected = device["name"] == "north" ? north.address() : south.address();
    EXPECT_EQ(device["address"], expected) << device;
  }

  const auto text =
      RunTool({"scan", "--seconds", "3"}, ChildProcess::Output::kCaptureStdout, ports);
  ASSERT_EQ(text.status, 0) << text.output;
  std::istringstream lines(text.output);
  std::vector<size_t> address_columns;
  // Each line of output adds an entry, so the count of two below also rules out a heading. The
  // names are 5 and 11 characters long, so a name printed ahead of the address would shift it
  // unless padded.
  for (std::string line; std::getline(lines, line);) address_columns.push_back(line.find("127."));
  ASSERT_EQ(address_columns.size(), 2u) << text.output;
  EXPECT_EQ(address_columns[0], address_columns[1]) << text.output;
}

TEST(ScanProcess, NothingFoundIsOneLineOnStandardErrorAndStatusOne) {
  const std::string port = std::to_string(ovra_testing::FreePortPair());
  for (const char* format : {"text", "json"}) {
    SCOPED_TRACE(format);
    // Both streams are captured, since the message goes to standard error, and it must read the
    // same for either format.
    const auto run =
        RunTool({"scan", "--seconds", "1", "--format", format}, ChildProcess::Output::kCapture,
                {"LIBWYX_SCAN_PORTS=" + port});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("ovra-monitor: no device answered the scan within 1 s\n"),
              std::string::npos)
        << run.output;
  }
}

}  // namespace
}  // namespace ovra::monitor
