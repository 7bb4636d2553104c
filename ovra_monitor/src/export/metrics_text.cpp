/*
 * Turns a scrape report into Prometheus text, one metric family after another. Each device is
 * first paired with its escaped label; those pairs are then walked once per family, since the
 * format wants all lines of a family together under its header. A table of gauges, each with a
 * function that picks its value or none, drives most of the output, and the info and counter
 * families are written by hand. The pairs point into the report, which must outlive them.
 */
#include "export/metrics_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/untrusted_text.h"

namespace ovra::monitor {
namespace {

using Buffer = fmt::memory_buffer;

// A device of this scrape, with its label escaped once for all families.
struct Shown {
  // Points into the ScrapeReport, whose devices must neither move nor go while this is in use.
  const DeviceReport* device = nullptr;
  std::string label;

  const Snapshot& newest() const { return device->newest; }
};

Shown Show(const DeviceReport& device) {
  return Shown{.device = &device, .label = EscapeLabelValue(device.window.device)};
}

// Writes NaN and infinities in the spelling the text format asks for, since fmt's own would be
// "nan" and "inf".
void AppendValue(Buffer& out, double value) {
  if (std::isnan(value)) {
    fmt::format_to(std::back_inserter(out), "NaN");
  } else if (std::isinf(value)) {
    fmt::format_to(std::back_inserter(out), "{}Inf", value > 0 ? '+' : '-');
  } else {
    // Gives the shortest digits that read back as the same double, so no precision is lost: 42.5
    // stays 42.5.
    fmt::format_to(std::back_inserter(out), "{}", value);
  }
}

// `help` goes out unescaped, so it must hold no newline or backslash.
void AppendHeader(Buffer& out, std::string_view name, std::string_view type,
                  std::string_view help) {
  fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

using Value = std::optional<double>;

// A gauge family with a value for each device that has one.
struct Gauge {
  std::string_view name;
  std::string_view help;
  // A plain function pointer, so the lambdas of the table must capture nothing. An empty result
  // leaves the device out of the family.
  Value (*value)(const Shown&);
};

// The order here is the order of the families in the output. The up and duration gauges have a
// value for each device; the others need a sample.
constexpr Gauge kGauges[] = {
    {"ovra_device_up",
     "Whether the device answered the monitoring query within the time-out (1) or not (0).",
     [](const Shown& s) -> Value {
       return s.device->window.outcome == QueryOutcome::kOk ? 1.0 : 0.0;
     }},
    {"ovra_device_cpu_used_percent",
     "CPU use of the device's newest sample, in percent of all its CPUs.",
     [](const Shown& s) {
       const auto& cpu = s.newest().cpu;
       return cpu ? Value(cpu->used_percent) : Value();
     }},
    {"ovra_device_cpus", "CPUs of the device's newest sample.",
     [](const Shown& s) {
       const auto& cpu = s.newest().cpu;
       return cpu ? Value(cpu->cpu_count) : Value();
     }},
    {"ovra_device_memory_used_bytes", "Memory in use in the device's newest sample, in bytes.",
     [](const Shown& s) {
       const auto& memory = s.newest().memory;
       return memory ? Value(memory->used_bytes) : Value();
     }},
    {"ovra_device_memory_total_bytes", "Memory of the device in its newest sample, in bytes.",
     [](const Shown& s) {
       const auto& memory = s.newest().memory;
       return memory ? Value(memory->total_bytes) : Value();
     }},
    {"ovra_device_disk_used_bytes", "Disk space in use in the device's newest sample, in bytes.",
     [](const Shown& s) {
       const auto& disk = s.newest().disk;
       return disk ? Value(disk->used_bytes) : Value();
     }},
    {"ovra_device_disk_total_bytes", "Disk space of the device in its newest sample, in bytes.",
     [](const Shown& s) {
       const auto& disk = s.newest().disk;
       return disk ? Value(disk->total_bytes) : Value();
     }},
    {"ovra_device_sample_timestamp_seconds",
     "The device's own time of the newest sample shown, in seconds since the epoch.",
     [](const Shown& s) {
       const Snapshot& newest = s.newest();
       // A time means nothing without a sample, so the series is left out rather than shown as 0.
       const bool any = newest.cpu || newest.memory || newest.disk;
       return any ? Value(static_cast<double>(newest.time)) : Value();
     }},
    {"ovra_device_query_duration_seconds",
     "How long this scrape's monitoring query of the device took, in seconds.",
     [](const Shown& s) -> Value {
       return std::chrono::duration<double>(s.device->window.duration).count();
     }},
};

// The header is written even when no device has a value, so a family can stand with no series.
void AppendGauge(Buffer& out, const std::vector<Shown>& devices, const Gauge& gauge) {
  AppendHeader(out, gauge.name, "gauge", gauge.help);
  for (const Shown& shown : devices) {
    const Value value = gauge.value(shown);
    if (!value) continue;
    fmt::format_to(std::back_inserter(out), "{}{{device=\"{}\"}} ", gauge.name, shown.label);
    AppendValue(out, *value);
    out.push_back('\n');
  }
}

void AppendInfo(Buffer& out, const std::vector<Shown>& devices) {
  AppendHeader(out, "ovra_device_info", "gauge",
               "The device's identifier and name (the name as a scan reported it); always 1.");
  for (const Shown& shown : devices) {
    const DeviceIdentity& identity = shown.device->identity;
    if (identity.id.empty()) continue;
    // Unlike the device label, these two are escaped here, as no other family uses them.
    fmt::format_to(std::back_inserter(out),
                   "ovra_device_info{{device=\"{}\",id=\"{}\",name=\"{}\"}} 1\n", shown.label,
                   EscapeLabelValue(identity.id), EscapeLabelValue(identity.name));
  }
}

std::vector<Shown> ShowAll(const ScrapeReport& report) {
  std::vector<Shown> devices;
  devices.reserve(report.devices.size());
  for (const DeviceReport& device : report.devices) devices.push_back(Show(device));
  return devices;
}

void AppendDeviceFamilies(Buffer& out, const std::vector<Shown>& devices) {
  for (const Gauge& gauge : kGauges) AppendGauge(out, devices, gauge);
  AppendInfo(out, devices);
}

}  // namespace

std::string RenderDeviceMetrics(const ScrapeReport& report) {
  Buffer out;
  AppendDeviceFamilies(out, ShowAll(report));
  return fmt::to_string(out);
}

std::string RenderMetrics(const ScrapeReport& report, uint64_t scrapes_total) {
  const std::vector<Shown> devices = ShowAll(report);
  Buffer out;
  AppendDeviceFamilies(out, devices);

  AppendHeader(out, "ovra_exporter_scrapes_total", "counter",
               "Scrapes of /metrics served since the exporter started.");
  fmt::format_to(std::back_inserter(out), "ovra_exporter_scrapes_total {}\n", scrapes_total);
  AppendHeader(out, "ovra_exporter_device_errors_total", "counter",
               "Failed monitoring queries since the exporter started, by device and reason.");
  for (const Shown& shown : devices) {
    // Each reason gets its line even at 0, so a counter exists before its first failure and its
    // rise can be seen.
    for (const QueryOutcome outcome : kFailureOutcomes) {
      fmt::format_to(std::back_inserter(out),
                     "ovra_exporter_device_errors_total{{device=\"{}\",reason=\"{}\"}} {}\n",
                     shown.label, FailureReason(outcome), shown.device->errors.Of(outcome));
    }
  }
  return fmt::to_string(out);
}

}  // namespace ovra::monitor
