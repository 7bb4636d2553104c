// A device's arbitrary answer to an arbitrary window (the first 16 bytes):
// decoded and checked, then every sample kept must pass the checks, and
// every output (text, JSON, CSV, SVG, the watch chart and lines) must take
// the window without an overflow or a throw.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string_view>

#include "core/device_connection.h"
#include "monitor_protocol/sample_checks.h"
#include "monitor_protocol/snapshot.h"
#include "output/query_output.h"
#include "output/snapshot_text.h"
#include "output/svg_plot.h"
#include "follow/sample_feed.h"
#include "watch/terminal_chart.h"

namespace ovra::monitor {
namespace {

void CheckKept(const DeviceWindow& window) {
  using monitor_protocol::CheckCpu;
  using monitor_protocol::CheckUsage;
  const monitor_protocol::SampleTimes times =
      monitor_protocol::TimesForWindow(window.from, window.to);
  monitor_protocol::SampleDamage damage;
  for (const CpuSample& s : window.cpu) {
    if (!CheckCpu(s, times, damage)) __builtin_trap();
  }
  for (const auto* samples : {&window.memory, &window.disk}) {
    for (const UsageSample& s : *samples) {
      if (!CheckUsage(s, times, damage)) __builtin_trap();
    }
  }
}

void Render(const DeviceWindow& window) {
  std::ostringstream out;
  WriteQueryText({&window, 1}, out);
  WriteQueryJson({&window, 1}, out);
  WriteQueryCsv({&window, 1}, out);
  for (const AxisScale scale : {AxisScale::kData, AxisScale::kTotal}) {
    RenderSvgPlot({&window, 1}, scale);
    TerminalChart chart(window.device, scale);
    for (const Snapshot& snapshot : SnapshotsOf(window)) {
      chart.Add(snapshot);
      if (scale == AxisScale::kData) {
        SnapshotLine(window.device, snapshot);
        SnapshotJson(window.device, snapshot);
      }
    }
    chart.Render(window.to, Link::kConnected, window.error, 0, 80);
  }
}

}  // namespace
}  // namespace ovra::monitor

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return -1;
  ovra::monitor::DeviceWindow window;
  window.device = "fuzz";
  std::memcpy(&window.from, data, 8);
  std::memcpy(&window.to, data + 8, 8);
  const std::string_view answer(reinterpret_cast<const char*>(data + 16), size - 16);
  ovra::monitor::TakeAnswer(answer, window);
  ovra::monitor::CheckKept(window);
  ovra::monitor::Render(window);
  // A publication carries the same messages.
  monitor_protocol::DecodeSnapshot(answer);
  return 0;
}
