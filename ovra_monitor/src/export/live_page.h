// The exporter's live page `/` with its script and style, and its data
// `/api/devices`, apart from the HTTP server that carries them. The page is
// three files of its own (live/), compiled in at build time; its script is
// the one renderer of the rows, drawn from /api/devices.
#ifndef OVRA_MONITOR_SRC_EXPORT_LIVE_PAGE_H_
#define OVRA_MONITOR_SRC_EXPORT_LIVE_PAGE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/device_window.h"
#include "http/http_types.h"

namespace ovra::monitor {

// The page (HTML), its script (/live.js) and its style (/live.css), at
// paths of their own: its Content-Security-Policy, default-src 'self', runs
// no inline script or style, so that markup slipped into the page could run
// nothing either. Nothing is fetched from elsewhere.
HttpResponse LivePage();
HttpResponse LiveScript();
HttpResponse LiveStyle();

// How far back a live query asks, in seconds: the page's sparklines.
inline constexpr int64_t kLiveMinuteSeconds = 60;

// One live query as /api/devices shows it.
struct LiveDevices {
  int64_t time = 0;  // when it was asked, epoch seconds
  std::chrono::nanoseconds took{};
  std::vector<DeviceWindow> windows;  // in the roster's order
  std::vector<std::string> names;     // by window; empty where not known
  std::optional<int64_t> stale_after;  // --stale-after, seconds; else by device
};

// {"time":…,"query_ms":…,"devices":[{"device","name","state","reason",
// "stale_after_seconds","time","age_seconds","query_ms","cpu","memory",
// "disk","minute":{…}}]}: see the docs. Whatever a device sent, "minute"
// holds at most one point a second of the minute per kind (the newest of
// each second).
std::string DevicesJson(const LiveDevices& devices);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_LIVE_PAGE_H_
