/*
 * Renders device windows as text, JSON or CSV, straight to the caller's stream. Text first gathers
 * a window's samples into a time-ordered table, because column widths depend on all its rows; JSON
 * builds the whole document in memory and dumps it once; CSV goes out line by line. Text rounds
 * and scales its numbers, while JSON and CSV carry the sampled values.
 */
#include "output/query_output.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/untrusted_text.h"
#include "output/units.h"

namespace ovra::monitor {
namespace {

using Row = std::array<std::string, 4>;  // time, CPU, memory, disk

std::string Usage(const UsageSample& sample) {
  return FormatBytes(sample.used_bytes) + " / " + FormatBytes(sample.total_bytes);
}

// One row per sampled second, and more when a second has several samples of
// a kind (a device may stamp two samples with the same second): every
// sample that JSON and CSV show has its row. A kind missing from a row is "-".
std::vector<Row> Rows(const DeviceWindow& window) {
  // Keyed by epoch second, so rows come out in time order whatever the order of the samples, and
  // different kinds share a row only when their seconds are equal.
  std::map<int64_t, std::vector<Row>> by_time;
  // Finds the first row of that second whose column is free, or adds one; an empty string marks a
  // free cell. Two CPU samples and one memory sample at second 100 give two rows, the memory
  // figure in the first. Use the reference at once: a later call may grow the vector and move its
  // rows.
  const auto cell = [&](int64_t time, size_t column) -> std::string& {
    std::vector<Row>& rows = by_time[time];
    for (Row& row : rows) {
      if (row[column].empty()) return row[column];
    }
    rows.push_back({FormatLocalTime(time), "", "", ""});
    return rows.back()[column];
  };
  for (const CpuSample& cpu : window.cpu) {
    cell(cpu.time, 1) = fmt::format("{:.1f} % of {}", cpu.used_percent, cpu.cpu_count);
  }
  for (const UsageSample& memory : window.memory) cell(memory.time, 2) = Usage(memory);
  for (const UsageSample& disk : window.disk) cell(disk.time, 3) = Usage(disk);
  std::vector<Row> rows = {{"time", "cpu", "memory", "disk"}};
  for (auto& [time, at_time] : by_time) {
    for (Row& row : at_time) {
      for (std::string& text : row) {
        // Gaps are filled only after all samples are placed, since a "-" put in earlier would make
        // the cell look taken.
        if (text.empty()) text = "-";
      }
      rows.push_back(std::move(row));
    }
  }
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
    out << fmt::format("{}  {} .. {}\n", PrintableText(window.device),
                       FormatLocalTime(window.from), FormatLocalTime(window.to));
    const std::vector<Row> rows = Rows(window);
    // The header row is always present, so a second row means at least one sample.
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
    // Tested apart from the rows: a failed window that still holds samples shows both its table
    // and its error.
    if (window.outcome != QueryOutcome::kOk) {
      out << "error: " << PrintableText(window.error) << "\n";
    }
  }
}

void WriteQueryJson(std::span<const DeviceWindow> windows, std::ostream& out) {
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const DeviceWindow& window : windows) {
    // Starting from array() makes a kind without samples print as [] and not null.
    nlohmann::ordered_json cpu = nlohmann::ordered_json::array();
    for (const CpuSample& s : window.cpu) {
      cpu.push_back({{"time", s.time}, {"used_percent", s.used_percent}, {"cpu_count", s.cpu_count}});
    }
    nlohmann::ordered_json device = nlohmann::ordered_json::object();
    // By default dump throws on invalid UTF-8, so the name is made valid first.
    device["device"] = ValidUtf8(window.device);
    device["from"] = window.from;
    device["to"] = window.to;
    device["cpu"] = std::move(cpu);
    device["memory"] = UsageJson(window.memory);
    device["disk"] = UsageJson(window.disk);
    device["error"] = window.outcome == QueryOutcome::kOk
                          ? nlohmann::ordered_json(nullptr)
                          : nlohmann::ordered_json(ValidUtf8(window.error));
    devices.push_back(std::move(device));
  }
  // Not finite numbers have no JSON form; dump writes them as null.
  out << nlohmann::ordered_json{{"devices", std::move(devices)}}.dump() << "\n";
}

void WriteQueryCsv(std::span<const DeviceWindow> windows, std::ostream& out) {
  out << "device,kind,time,value,total\n";
  for (const DeviceWindow& window : windows) {
    const std::string device = CsvField(ValidUtf8(window.device));
    for (const CpuSample& s : window.cpu) {
      // Plain {} prints the shortest digits that read back as the same floating-point value, where
      // the text form keeps one decimal.
      out << fmt::format("{},cpu,{},{},{}\n", device, s.time, s.used_percent, s.cpu_count);
    }
    for (const UsageSample& s : window.memory) {
      out << fmt::format("{},memory,{},{},{}\n", device, s.time, s.used_bytes, s.total_bytes);
    }
    for (const UsageSample& s : window.disk) {
      out << fmt::format("{},disk,{},{},{}\n", device, s.time, s.used_bytes, s.total_bytes);
    }
  }
}

}  // namespace ovra::monitor
