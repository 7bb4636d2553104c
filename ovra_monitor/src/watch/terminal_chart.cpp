#include "watch/terminal_chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "output/units.h"

namespace ovra::monitor {
namespace {

// Eight heights of a cell, lowest first.
constexpr std::array<const char*, 8> kBars = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr int kLabelWidth = 8;
constexpr int kValueWidth = 24;
// Clears the rest of the line, so that a shorter line leaves nothing behind.
constexpr char kEndLine[] = "\x1b[K\n";

std::string CpuText(const std::optional<CpuSample>& cpu) {
  return cpu ? fmt::format("{:.1f} % of {} CPUs", cpu->used_percent, cpu->cpu_count) : "-";
}

std::string UsageText(const std::optional<UsageSample>& usage) {
  return usage ? FormatBytes(usage->used_bytes) + " / " + FormatBytes(usage->total_bytes) : "-";
}

const char* LinkText(Link link) {
  switch (link) {
    case Link::kConnecting: return "connecting";
    case Link::kConnected: return "connected";
    case Link::kReconnecting: return "reconnecting";
  }
  return "";
}

// A share from 0 to 1 of one snapshot's metric, or nullopt when it has none.
using Share = std::function<std::optional<double>(const Snapshot&)>;

std::optional<double> UsageShare(const std::optional<UsageSample>& usage) {
  if (!usage || usage->total_bytes <= 0) return std::nullopt;
  return usage->used_bytes / usage->total_bytes;
}

}  // namespace

void TerminalChart::Add(const Snapshot& snapshot) {
  ++samples_seen_;
  Fill(snapshot);
}

void TerminalChart::Fill(const Snapshot& snapshot) { recent_.Insert(snapshot); }

std::string TerminalChart::Render(int64_t now, Link link, uint64_t malformed, int columns) const {
  const int cells = static_cast<int>(std::clamp<int64_t>(
      columns - kLabelWidth - kValueWidth - 2, 0, kSpanSeconds));
  const auto sparkline = [&](const Share& share) {
    std::vector<std::string> line(cells, " ");
    for (const Snapshot& s : recent_.snapshots()) {
      const int64_t age = now - s.time;
      const auto value = share(s);
      if (age < 0 || age >= cells || !value) continue;
      const auto bar = static_cast<size_t>(std::clamp(*value, 0.0, 1.0) * (kBars.size() - 1) + 0.5);
      line[cells - 1 - age] = kBars[bar];
    }
    std::string text;
    for (const std::string& cell : line) text += cell;
    return text;
  };
  const Snapshot* latest = recent_.snapshots().empty() ? nullptr : &recent_.snapshots().back();
  std::string screen = "\x1b[H";
  screen += fmt::format("ovra-monitor watch {}: the last minute{}", device_, kEndLine);
  screen += kEndLine;
  screen += fmt::format(
      "{:<{}}{}  {}{}", "cpu", kLabelWidth,
      sparkline([](const Snapshot& s) -> std::optional<double> {
        if (!s.cpu) return std::nullopt;
        return s.cpu->used_percent / 100;
      }),
      CpuText(latest ? latest->cpu : std::nullopt), kEndLine);
  screen += fmt::format("{:<{}}{}  {}{}", "memory", kLabelWidth,
                        sparkline([](const Snapshot& s) { return UsageShare(s.memory); }),
                        UsageText(latest ? latest->memory : std::nullopt), kEndLine);
  screen += fmt::format("{:<{}}{}  {}{}", "disk", kLabelWidth,
                        sparkline([](const Snapshot& s) { return UsageShare(s.disk); }),
                        UsageText(latest ? latest->disk : std::nullopt), kEndLine);
  screen += kEndLine;
  screen += fmt::format("{}  {}  samples {}", device_, LinkText(link), samples_seen_);
  if (malformed > 0) screen += fmt::format("  malformed {}", malformed);
  screen += fmt::format("  (q quits){}", kEndLine);
  screen += "\x1b[J";
  return screen;
}

std::string SnapshotLine(const std::string& device, const Snapshot& snapshot) {
  return fmt::format("{}  {}  cpu {}  memory {}  disk {}", FormatLocalTime(snapshot.time), device,
                     CpuText(snapshot.cpu), UsageText(snapshot.memory), UsageText(snapshot.disk));
}

std::string SnapshotJson(const std::string& device, const Snapshot& snapshot) {
  nlohmann::ordered_json line = {{"device", device}, {"time", snapshot.time}};
  line["cpu"] = snapshot.cpu ? nlohmann::ordered_json{{"used_percent", snapshot.cpu->used_percent},
                                                      {"cpu_count", snapshot.cpu->cpu_count}}
                             : nlohmann::ordered_json(nullptr);
  const auto usage = [](const std::optional<UsageSample>& u) {
    return u ? nlohmann::ordered_json{{"used_bytes", u->used_bytes}, {"total_bytes", u->total_bytes}}
             : nlohmann::ordered_json(nullptr);
  };
  line["memory"] = usage(snapshot.memory);
  line["disk"] = usage(snapshot.disk);
  return line.dump();
}

}  // namespace ovra::monitor
