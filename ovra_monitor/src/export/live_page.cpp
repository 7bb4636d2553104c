/*
 * Serves the compiled-in page, script and style as they are, and renders one live query as the
 * JSON the page draws from. Each device window is reduced to its newest sample of each kind, from
 * which the time and age follow, while the full samples are thinned to a point a second for the
 * sparklines. Nothing here keeps state: one clock value, the time the query was asked, is passed
 * down and used for every age and window in an answer.
 */
#include "export/live_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/saturating_time.h"
#include "base/untrusted_text.h"
#include "core/stale_limit.h"
#include "monitor_protocol/snapshot.h"

namespace ovra::embedded {
// The files of live/, compiled in (cmake/OvraEmbedText.cmake).
extern const std::string_view kLivePageHtml;
extern const std::string_view kLiveScriptJs;
extern const std::string_view kLiveStyleCss;
}  // namespace ovra::embedded

namespace ovra::monitor {
namespace {

using Json = nlohmann::ordered_json;

double Milliseconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

Json UsageJson(const std::optional<UsageSample>& sample) {
  if (!sample) return nullptr;
  return Json{{"used_bytes", sample->used_bytes}, {"total_bytes", sample->total_bytes}};
}

// [time, value] of the newest sample of each second of the minute before
// `now`. REQUIRES: `samples` in time order (as a query gives them).
template <typename Sample, typename Value>
Json MinutePoints(const std::vector<Sample>& samples, int64_t now, Value value) {
  Json points = Json::array();
  // Both ends count: with `now` 100, the times 40 to 100 pass and 39 and 101 are dropped.
  const int64_t since = SaturatingSub(now, kLiveMinuteSeconds);
  for (size_t i = 0; i < samples.size(); ++i) {
    const int64_t time = samples[i].time;
    if (time < since || time > now) continue;
    // Only the last of a run of equal times is kept: of 41, 41, 42 the first is skipped. Unordered
    // samples would let a second appear twice.
    if (i + 1 < samples.size() && samples[i + 1].time == time) continue;
    points.push_back({time, value(samples[i])});
  }
  return points;
}

// Up, stale or down, and why when not up.
void StateJson(const DeviceWindow& window, int64_t newest, int64_t now,
               std::optional<int64_t> chosen_stale_after, Json& device) {
  const int64_t stale_after = StaleAfterSeconds(window, chosen_stale_after);
  device["stale_after_seconds"] = stale_after;
  // Names and errors are a device's bytes: JSON holds UTF-8 only.
  if (window.outcome != QueryOutcome::kOk) {
    device["state"] = "down";
    device["reason"] = ValidUtf8(window.error);
  } else if (newest == 0 || SaturatingSub(now, newest) > stale_after) {
    // A `newest` of 0 stands for no sample at all. With a limit of 10 and `now` 100, a sample at
    // 90 is still up and one at 89 is stale, "no sample for 11 s"; a device clock ahead of `now`
    // gives a negative difference, which is below that limit.
    device["state"] = "stale";
    device["reason"] = newest == 0 ? "no sample in the last minute"
                                   : fmt::format("no sample for {} s",
                                                 SaturatingSub(now, newest));
  } else {
    device["state"] = "up";
    device["reason"] = nullptr;
  }
}

Json DeviceJson(const DeviceWindow& window, const std::string& name, int64_t now,
                std::optional<int64_t> stale_after) {
  const Snapshot shown = monitor_protocol::NewestSamples(window.cpu, window.memory, window.disk);
  const int64_t newest = shown.time;
  Json device = {{"device", ValidUtf8(window.device)},
                 {"name", name.empty() ? Json(nullptr) : Json(ValidUtf8(name))}};
  StateJson(window, newest, now, stale_after, device);
  device["time"] = newest == 0 ? Json(nullptr) : Json(newest);
  // A sample time ahead of `now` shows as age 0, not as a negative age.
  device["age_seconds"] =
      newest == 0 ? Json(nullptr) : Json(std::max<int64_t>(0, SaturatingSub(now, newest)));
  device["query_ms"] = Milliseconds(window.duration);
  device["cpu"] = !shown.cpu ? Json(nullptr)
                             : Json{{"used_percent", shown.cpu->used_percent},
                                    {"cpu_count", shown.cpu->cpu_count}};
  device["memory"] = UsageJson(shown.memory);
  device["disk"] = UsageJson(shown.disk);
  const auto cpu = [](const CpuSample& s) { return s.used_percent; };
  const auto used = [](const UsageSample& s) { return s.used_bytes; };
  device["minute"] = {{"cpu", MinutePoints(window.cpu, now, cpu)},
                      {"memory", MinutePoints(window.memory, now, used)},
                      {"disk", MinutePoints(window.disk, now, used)}};
  return device;
}

}  // namespace

HttpResponse LivePage() {
  return MakeResponse(200, std::string(embedded::kLivePageHtml), "text/html; charset=utf-8");
}

HttpResponse LiveScript() {
  return MakeResponse(200, std::string(embedded::kLiveScriptJs), "text/javascript; charset=utf-8");
}

HttpResponse LiveStyle() {
  return MakeResponse(200, std::string(embedded::kLiveStyleCss), "text/css; charset=utf-8");
}

std::string DevicesJson(const LiveDevices& devices) {
  Json list = Json::array();
  for (size_t i = 0; i < devices.windows.size(); ++i) {
    // Both branches give a temporary string that the reference keeps alive; a window without a
    // name at its index gets null.
    const std::string& name = i < devices.names.size() ? devices.names[i] : std::string();
    list.push_back(DeviceJson(devices.windows[i], name, devices.time, devices.stale_after));
  }
  const Json answer = {{"time", devices.time},
                       {"query_ms", Milliseconds(devices.took)},
                       {"devices", std::move(list)}};
  // `dump` throws on text that is not UTF-8, which is why device labels, names and errors went
  // through ValidUtf8 before.
  return answer.dump() + "\n";
}

}  // namespace ovra::monitor
