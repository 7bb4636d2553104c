#include "export/metrics_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/untrusted_text.h"

namespace ovra::monitor {
namespace {

using Buffer = fmt::memory_buffer;

// The newest element of a sample list (the last of equal times), or null.
template <typename Sample>
const Sample* Newest(const std::vector<Sample>& samples) {
  const Sample* newest = nullptr;
  for (const Sample& sample : samples) {
    if (newest == nullptr || sample.time >= newest->time) newest = &sample;
  }
  return newest;
}

// What a device shows this scrape: the newest sample of each kind, and only
// when its query succeeded.
struct Shown {
  const DeviceReport* device = nullptr;
  std::string label;  // escaped once for all families
  const CpuSample* cpu = nullptr;
  const UsageSample* memory = nullptr;
  const UsageSample* disk = nullptr;
  std::optional<int64_t> sample_time;
};

Shown Show(const DeviceReport& device) {
  Shown shown;
  shown.device = &device;
  shown.label = EscapeLabelValue(device.window.device);
  if (device.window.outcome != QueryOutcome::kOk) return shown;
  shown.cpu = Newest(device.window.cpu);
  shown.memory = Newest(device.window.memory);
  shown.disk = Newest(device.window.disk);
  for (const int64_t* time : {shown.cpu ? &shown.cpu->time : nullptr,
                              shown.memory ? &shown.memory->time : nullptr,
                              shown.disk ? &shown.disk->time : nullptr}) {
    if (time != nullptr) shown.sample_time = std::max(shown.sample_time.value_or(*time), *time);
  }
  return shown;
}

void AppendValue(Buffer& out, double value) {
  if (std::isnan(value)) {
    fmt::format_to(std::back_inserter(out), "NaN");
  } else if (std::isinf(value)) {
    fmt::format_to(std::back_inserter(out), "{}Inf", value > 0 ? '+' : '-');
  } else {
    fmt::format_to(std::back_inserter(out), "{}", value);
  }
}

void AppendHeader(Buffer& out, std::string_view name, std::string_view type,
                  std::string_view help) {
  fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

using Value = std::optional<double>;

// A gauge family with a value for each device that has one.
struct Gauge {
  std::string_view name;
  std::string_view help;
  Value (*value)(const Shown&);
};

constexpr Gauge kGauges[] = {
    {"ovra_device_up",
     "Whether the device answered the monitoring query within the time-out (1) or not (0).",
     [](const Shown& s) -> Value {
       return s.device->window.outcome == QueryOutcome::kOk ? 1.0 : 0.0;
     }},
    {"ovra_device_cpu_used_percent",
     "CPU use of the device's newest sample, in percent of all its CPUs.",
     [](const Shown& s) { return s.cpu ? Value(s.cpu->used_percent) : Value(); }},
    {"ovra_device_cpus", "CPUs of the device's newest sample.",
     [](const Shown& s) { return s.cpu ? Value(s.cpu->cpu_count) : Value(); }},
    {"ovra_device_memory_used_bytes", "Memory in use in the device's newest sample, in bytes.",
     [](const Shown& s) { return s.memory ? Value(s.memory->used_bytes) : Value(); }},
    {"ovra_device_memory_total_bytes", "Memory of the device in its newest sample, in bytes.",
     [](const Shown& s) { return s.memory ? Value(s.memory->total_bytes) : Value(); }},
    {"ovra_device_disk_used_bytes", "Disk space in use in the device's newest sample, in bytes.",
     [](const Shown& s) { return s.disk ? Value(s.disk->used_bytes) : Value(); }},
    {"ovra_device_disk_total_bytes", "Disk space of the device in its newest sample, in bytes.",
     [](const Shown& s) { return s.disk ? Value(s.disk->total_bytes) : Value(); }},
    {"ovra_device_sample_timestamp_seconds",
     "The device's own time of the newest sample shown, in seconds since the epoch.",
     [](const Shown& s) {
       return s.sample_time ? Value(static_cast<double>(*s.sample_time)) : Value();
     }},
    {"ovra_device_query_duration_seconds",
     "How long this scrape's monitoring query of the device took, in seconds.",
     [](const Shown& s) -> Value {
       return std::chrono::duration<double>(s.device->window.duration).count();
     }},
};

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
    for (const QueryOutcome outcome : kFailureOutcomes) {
      fmt::format_to(std::back_inserter(out),
                     "ovra_exporter_device_errors_total{{device=\"{}\",reason=\"{}\"}} {}\n",
                     shown.label, FailureReason(outcome), shown.device->errors.Of(outcome));
    }
  }
  return fmt::to_string(out);
}

}  // namespace ovra::monitor
