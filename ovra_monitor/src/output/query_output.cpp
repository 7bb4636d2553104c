#include "output/query_output.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "output/units.h"

namespace ovra::monitor {
namespace {

using Row = std::array<std::string, 4>;  // time, CPU, memory, disk

std::string Usage(const UsageSample& sample) {
  return FormatBytes(sample.used_bytes) + " / " + FormatBytes(sample.total_bytes);
}

// One row per second that has any sample; a kind missing that second is "-".
std::vector<Row> Rows(const DeviceWindow& window) {
  std::map<int64_t, Row> by_time;
  const auto row = [&](int64_t time) -> Row& {
    Row& found = by_time[time];
    if (found[0].empty()) found = {FormatLocalTime(time), "-", "-", "-"};
    return found;
  };
  for (const CpuSample& cpu : window.cpu) {
    row(cpu.time)[1] = fmt::format("{:.1f} % of {}", cpu.used_percent, cpu.cpu_count);
  }
  for (const UsageSample& memory : window.memory) row(memory.time)[2] = Usage(memory);
  for (const UsageSample& disk : window.disk) row(disk.time)[3] = Usage(disk);
  std::vector<Row> rows = {{"time", "cpu", "memory", "disk"}};
  for (auto& [time, r] : by_time) rows.push_back(std::move(r));
  return rows;
}

nlohmann::ordered_json UsageJson(const std::vector<UsageSample>& samples) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const UsageSample& s : samples) {
    list.push_back({{"time", s.time}, {"used_bytes", s.used_bytes}, {"total_bytes", s.total_bytes}});
  }
  return list;
}

}  // namespace

void WriteQueryText(std::span<const DeviceWindow> windows, std::ostream& out) {
  for (size_t i = 0; i < windows.size(); ++i) {
    const DeviceWindow& window = windows[i];
    if (i > 0) out << "\n";
    out << fmt::format("{}  {} .. {}\n", window.device, FormatLocalTime(window.from),
                       FormatLocalTime(window.to));
    const std::vector<Row> rows = Rows(window);
    if (rows.size() > 1) {
      std::array<size_t, 4> width{};
      for (const Row& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
      }
      for (const Row& row : rows) {
        // Text left, numbers right, so that the units line up.
        out << fmt::format("{:<{}}  {:>{}}  {:>{}}  {:>{}}\n", row[0], width[0], row[1], width[1],
                           row[2], width[2], row[3], width[3]);
      }
    } else if (window.outcome == QueryOutcome::kOk) {
      out << "no samples in this window\n";
    }
    if (window.outcome != QueryOutcome::kOk) out << "error: " << window.error << "\n";
  }
}

void WriteQueryJson(std::span<const DeviceWindow> windows, std::ostream& out) {
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const DeviceWindow& window : windows) {
    nlohmann::ordered_json cpu = nlohmann::ordered_json::array();
    for (const CpuSample& s : window.cpu) {
      cpu.push_back({{"time", s.time}, {"used_percent", s.used_percent}, {"cpu_count", s.cpu_count}});
    }
    nlohmann::ordered_json device = nlohmann::ordered_json::object();
    device["device"] = window.device;
    device["from"] = window.from;
    device["to"] = window.to;
    device["cpu"] = std::move(cpu);
    device["memory"] = UsageJson(window.memory);
    device["disk"] = UsageJson(window.disk);
    device["error"] = window.outcome == QueryOutcome::kOk ? nlohmann::ordered_json(nullptr)
                                                          : nlohmann::ordered_json(window.error);
    devices.push_back(std::move(device));
  }
  // Not finite numbers have no JSON form; dump writes them as null.
  out << nlohmann::ordered_json{{"devices", std::move(devices)}}.dump() << "\n";
}

void WriteQueryCsv(std::span<const DeviceWindow> windows, std::ostream& out,
                   std::ostream& errors) {
  out << "device,kind,time,value,total\n";
  for (const DeviceWindow& window : windows) {
    for (const CpuSample& s : window.cpu) {
      out << fmt::format("{},cpu,{},{},{}\n", window.device, s.time, s.used_percent, s.cpu_count);
    }
    for (const UsageSample& s : window.memory) {
      out << fmt::format("{},memory,{},{},{}\n", window.device, s.time, s.used_bytes, s.total_bytes);
    }
    for (const UsageSample& s : window.disk) {
      out << fmt::format("{},disk,{},{},{}\n", window.device, s.time, s.used_bytes, s.total_bytes);
    }
    if (window.outcome != QueryOutcome::kOk) {
      errors << "ovra-monitor: " << window.device << ": " << window.error << "\n";
    }
  }
}

}  // namespace ovra::monitor
