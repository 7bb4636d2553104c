/*
 * Formats one snapshot as a single line of text or JSON, returned without a trailing newline. The
 * CPU, memory and disk readings are each optional: a missing one becomes "-" in text and null in
 * JSON, so every line keeps the same fields.
 */
#include "output/snapshot_text.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/untrusted_text.h"
#include "output/units.h"

namespace ovra::monitor {
namespace {

std::string UsageText(const std::optional<UsageSample>& usage) {
  return usage ? FormatBytes(usage->used_bytes) + " / " + FormatBytes(usage->total_bytes) : "-";
}

nlohmann::ordered_json UsageJson(const std::optional<UsageSample>& usage) {
  return usage ? nlohmann::ordered_json{{"used_bytes", usage->used_bytes},
                                        {"total_bytes", usage->total_bytes}}
               : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string CpuText(const std::optional<CpuSample>& cpu) {
  return cpu ? fmt::format("{:.1f} % of {} CPUs", cpu->used_percent, cpu->cpu_count) : "-";
}

std::string SnapshotLine(const std::string& device, const Snapshot& snapshot) {
  return fmt::format("{}  {}  cpu {}  memory {}  disk {}", FormatLocalTime(snapshot.time),
                     PrintableText(device), CpuText(snapshot.cpu), UsageText(snapshot.memory),
                     UsageText(snapshot.disk));
}

std::string SnapshotJson(const std::string& device, const Snapshot& snapshot) {
  // The name must be valid UTF-8 before it goes in, or dump below would throw.
  nlohmann::ordered_json line = {{"device", ValidUtf8(device)}, {"time", snapshot.time}};
  line["cpu"] = snapshot.cpu ? nlohmann::ordered_json{{"used_percent", snapshot.cpu->used_percent},
                                                      {"cpu_count", snapshot.cpu->cpu_count}}
                             : nlohmann::ordered_json(nullptr);
  line["memory"] = UsageJson(snapshot.memory);
  line["disk"] = UsageJson(snapshot.disk);
  // Without an indent argument dump adds no line breaks, and a newline inside a string comes out
  // escaped, so the object stays on one line.
  return line.dump();
}

}  // namespace ovra::monitor
