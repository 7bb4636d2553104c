#include "export/live_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/saturating_time.h"
#include "base/untrusted_text.h"
#include "monitor_protocol/snapshot.h"
#include "output/units.h"

namespace ovra::monitor {
namespace {

using Json = nlohmann::ordered_json;

// A device that sends no sample for this long while it answers is stale: it
// samples every few seconds at most.
constexpr int64_t kStaleSeconds = 10;

double Milliseconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

Json UsageJson(const std::optional<UsageSample>& sample) {
  if (!sample) return nullptr;
  return Json{{"used_bytes", sample->used_bytes}, {"total_bytes", sample->total_bytes}};
}

Json DeviceJson(const DeviceWindow& window, int64_t now) {
  const Snapshot shown = monitor_protocol::NewestSamples(window.cpu, window.memory, window.disk);
  const int64_t newest = shown.time;
  // Names and errors are a device's bytes: JSON holds UTF-8 only.
  Json device = {{"device", ValidUtf8(window.device)}};
  if (window.outcome != QueryOutcome::kOk) {
    device["state"] = "down";
    device["reason"] = ValidUtf8(window.error);
  } else if (newest == 0 || SaturatingSub(now, newest) > kStaleSeconds) {
    device["state"] = "stale";
    device["reason"] = newest == 0 ? "no sample in the last minute"
                                   : fmt::format("no sample for {} s",
                                                 SaturatingSub(now, newest));
  } else {
    device["state"] = "up";
    device["reason"] = nullptr;
  }
  device["time"] = newest == 0 ? Json(nullptr) : Json(newest);
  device["age_seconds"] =
      newest == 0 ? Json(nullptr) : Json(std::max<int64_t>(0, SaturatingSub(now, newest)));
  device["query_ms"] = Milliseconds(window.duration);
  device["cpu"] = !shown.cpu ? Json(nullptr)
                             : Json{{"used_percent", shown.cpu->used_percent},
                                    {"cpu_count", shown.cpu->cpu_count}};
  device["memory"] = UsageJson(shown.memory);
  device["disk"] = UsageJson(shown.disk);
  Json minute = {{"cpu", Json::array()}, {"memory", Json::array()}, {"disk", Json::array()}};
  for (const CpuSample& s : window.cpu) minute["cpu"].push_back({s.time, s.used_percent});
  for (const UsageSample& s : window.memory) minute["memory"].push_back({s.time, s.used_bytes});
  for (const UsageSample& s : window.disk) minute["disk"].push_back({s.time, s.used_bytes});
  device["minute"] = std::move(minute);
  return device;
}

Json AnswerJson(const LiveQuery::Answer& answer) {
  Json devices = Json::array();
  for (const DeviceWindow& window : answer.windows) {
    devices.push_back(DeviceJson(window, answer.time));
  }
  return Json{{"time", answer.time}, {"query_ms", Milliseconds(answer.took)},
              {"devices", std::move(devices)}};
}

// The minute as a line 60 wide and 16 high, from its lowest to its highest
// value, so that a small change shows. The page's script draws it the same.
std::string Sparkline(const Json& points, int64_t now) {
  double low = INFINITY, high = -INFINITY;
  for (const Json& point : points) {
    if (!point[1].is_number()) continue;
    low = std::min(low, point[1].get<double>());
    high = std::max(high, point[1].get<double>());
  }
  std::string line;
  for (const Json& point : points) {
    if (!point[1].is_number()) continue;
    const auto age = static_cast<double>(SaturatingSub(now, point[0].get<int64_t>()));
    const double x = std::clamp<double>(60 - age, 0, 60);
    const double share = high > low ? (point[1].get<double>() - low) / (high - low) : 0.5;
    line += fmt::format("{:.1f},{:.1f} ", x, 15 - 14 * share);
  }
  return fmt::format(R"(<svg class="spark" viewBox="0 0 60 16" width="90" height="16">)"
                     R"(<polyline points="{}"/></svg>)",
                     line);
}

std::string UsageText(const Json& usage) {
  if (usage.is_null()) return "-";
  const double used = usage["used_bytes"].is_number() ? usage["used_bytes"].get<double>() : NAN;
  const double total = usage["total_bytes"].is_number() ? usage["total_bytes"].get<double>() : NAN;
  std::string text = FormatBytes(used) + " / " + FormatBytes(total);
  if (total > 0) text += fmt::format(" ({:.0f} %)", used / total * 100);
  return text;
}

std::string RowHtml(const Json& device, int64_t now) {
  const std::string state = device["state"].get<std::string>();
  std::string state_text = state;
  if (device["reason"].is_string()) state_text += ": " + device["reason"].get<std::string>();
  const Json& cpu = device["cpu"];
  const auto number = [](const Json& value) {
    return value.is_number() ? value.get<double>() : NAN;
  };
  const std::string cpu_text =
      cpu.is_null() ? "-"
                    : fmt::format("{:.1f} % of {}", number(cpu["used_percent"]),
                                  cpu["cpu_count"].get<int>());
  const Json& age_seconds = device["age_seconds"];
  const std::string age =
      age_seconds.is_null() ? "-" : fmt::format("{} s", age_seconds.get<int64_t>());
  return fmt::format(
      "<tr class=\"{}\"><td>{}</td><td class=\"state\">{}</td><td>{}<br>{}</td><td>{}<br>{}</td>"
      "<td>{}<br>{}</td><td>{}</td><td>{:.1f} ms</td></tr>\n",
      state, MarkupText(device["device"].get<std::string>()), MarkupText(state_text),
      MarkupText(cpu_text), Sparkline(device["minute"]["cpu"], now),
      MarkupText(UsageText(device["memory"])), Sparkline(device["minute"]["memory"], now),
      MarkupText(UsageText(device["disk"])), Sparkline(device["minute"]["disk"], now), age,
      device["query_ms"].get<double>());
}

// The page's own script: fetches /api/devices every 2 s and redraws the
// table's body with text nodes only, so that no name can become markup.
constexpr char kScript[] = R"JS(
const kUnits = ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB', 'EiB'];
function bytes(b) {
  if (typeof b !== 'number') return '-';
  let i = 0;
  while (Math.abs(b) >= 1024 && i < kUnits.length - 1) { b /= 1024; i++; }
  return i === 0 ? b.toFixed(0) + ' B' : b.toFixed(1) + ' ' + kUnits[i];
}
function usage(u) {
  if (!u) return '-';
  let text = bytes(u.used_bytes) + ' / ' + bytes(u.total_bytes);
  if (u.total_bytes > 0) text += ' (' + (u.used_bytes / u.total_bytes * 100).toFixed(0) + ' %)';
  return text;
}
function spark(points, now) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('class', 'spark');
  svg.setAttribute('viewBox', '0 0 60 16');
  svg.setAttribute('width', '90');
  svg.setAttribute('height', '16');
  const values = points.filter(p => typeof p[1] === 'number');
  const low = Math.min(...values.map(p => p[1])), high = Math.max(...values.map(p => p[1]));
  const line = document.createElementNS('http://www.w3.org/2000/svg', 'polyline');
  line.setAttribute('points', values.map(p => {
    const x = Math.min(60, Math.max(0, 60 - (now - p[0])));
    const share = high > low ? (p[1] - low) / (high - low) : 0.5;
    return x.toFixed(1) + ',' + (15 - 14 * share).toFixed(1);
  }).join(' '));
  svg.appendChild(line);
  return svg;
}
function cell(row, text, points, now, className) {
  const td = document.createElement('td');
  td.textContent = text;
  if (className) td.className = className;
  if (points) { td.appendChild(document.createElement('br')); td.appendChild(spark(points, now)); }
  row.appendChild(td);
}
function draw(answer) {
  const body = document.createElement('tbody');
  body.id = 'devices';
  for (const d of answer.devices) {
    const row = document.createElement('tr');
    row.className = d.state;
    cell(row, d.device);
    cell(row, d.state + (d.reason ? ': ' + d.reason : ''), null, 0, 'state');
    const cpu = d.cpu ? (typeof d.cpu.used_percent === 'number' ? d.cpu.used_percent.toFixed(1) : 'nan') +
                        ' % of ' + d.cpu.cpu_count : '-';
    cell(row, cpu, d.minute.cpu, answer.time);
    cell(row, usage(d.memory), d.minute.memory, answer.time);
    cell(row, usage(d.disk), d.minute.disk, answer.time);
    cell(row, d.age_seconds === null ? '-' : d.age_seconds + ' s');
    cell(row, d.query_ms.toFixed(1) + ' ms');
    body.appendChild(row);
  }
  document.getElementById('devices').replaceWith(body);
  document.getElementById('asked').textContent =
      new Date(answer.time * 1000).toLocaleTimeString() + ', took ' + answer.query_ms.toFixed(1) + ' ms';
  document.getElementById('problem').textContent = '';
}
async function refresh() {
  try {
    const reply = await fetch('/api/devices', {cache: 'no-store'});
    if (!reply.ok) throw new Error('status ' + reply.status);
    draw(await reply.json());
  } catch (error) {
    document.getElementById('problem').textContent = 'Cannot reach the exporter (' + error.message + '); retrying.';
  }
}
setInterval(refresh, 2000);
)JS";

constexpr char kStyle[] = R"(body { font-family: sans-serif; margin: 1em; }
table { border-collapse: collapse; }
th, td { padding: 0.3em 0.8em; border-bottom: 1px solid #ddd; text-align: left; vertical-align: top; }
tr.up .state { color: #1a7f37; }
tr.stale .state { color: #9a6700; }
tr.down .state { color: #cf222e; font-weight: bold; }
.spark polyline { fill: none; stroke: #1f77b4; stroke-width: 1.2; }
#problem { color: #cf222e; }
)";

}  // namespace

HttpResponse LivePage(const LiveQuery::Answer& answer) {
  const Json json = AnswerJson(answer);
  std::string rows;
  for (const Json& device : json["devices"]) rows += RowHtml(device, answer.time);
  std::string body = fmt::format(
      R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>ovra-monitor export</title>
<link rel="stylesheet" href="/live.css"></head>
<body>
<h1>ovra-monitor export</h1>
<p><a href="/metrics">Metrics</a> · <a href="/api/devices">Devices as JSON</a> · the last minute of each device, asked at <span id="asked">{}, took {:.1f} ms</span> <span id="problem"></span></p>
<table>
<thead><tr><th>Device</th><th>State</th><th>CPU</th><th>Memory</th><th>Disk</th><th>Sample age</th><th>Query time</th></tr></thead>
<tbody id="devices">
{}</tbody>
</table>
<script src="/live.js"></script>
</body></html>
)",
      FormatLocalTime(answer.time, "%H:%M:%S"), Milliseconds(answer.took), rows);
  return MakeResponse(200, std::move(body), "text/html; charset=utf-8");
}

HttpResponse LiveScript() { return MakeResponse(200, kScript, "text/javascript; charset=utf-8"); }

HttpResponse LiveStyle() { return MakeResponse(200, kStyle, "text/css; charset=utf-8"); }

HttpResponse DevicesJson(const LiveQuery::Answer& answer) {
  return MakeResponse(200, AnswerJson(answer).dump() + "\n", "application/json");
}

}  // namespace ovra::monitor
