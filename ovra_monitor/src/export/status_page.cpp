/*
 * Builds the status page by joining the current device list with the last report on the device
 * label. The list decides which rows appear and in what order, so a device the report lacks still
 * gets a row and one that has left the list gets none. Labels and error texts are escaped as they
 * are placed in a row.
 */
#include "export/status_page.h"

#include <fmt/format.h>

#include <chrono>
#include <iterator>
#include <map>
#include <string_view>

#include "core/untrusted_text.h"

namespace ovra::monitor {
namespace {

// Labels and errors may carry a device's bytes.
std::string EscapeHtml(std::string_view text) { return MarkupText(ValidUtf8(text)); }

// "up", "down: not reachable" and the like.
std::string State(const DeviceWindow* window) {
  if (window == nullptr) return "not asked yet";
  if (window->outcome == QueryOutcome::kOk) return "up";
  return fmt::format("down ({}): {}", FailureReason(window->outcome), window->error);
}

}  // namespace

std::string RenderStatusPage(const std::vector<DeviceAddress>& devices,
                             const ScrapeReport* latest) {
  // The keys are views of labels held in the report and the values point into it, so the report
  // must outlive this map.
  std::map<std::string_view, const DeviceWindow*> found;
  if (latest != nullptr) {
    for (const DeviceReport& device : latest->devices) found[device.window.device] = &device.window;
  }
  fmt::memory_buffer out;
  auto it = std::back_inserter(out);
  fmt::format_to(it,
                 "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                 "<title>ovra-monitor export</title></head>\n<body>\n"
                 "<h1>ovra-monitor export</h1>\n"
                 "<p><a href=\"/metrics\">Metrics</a></p>\n"
                 "<table>\n<tr><th>Device</th><th>State at the last scrape</th>"
                 "<th>Query time</th></tr>\n");
  for (const DeviceAddress& device : devices) {
    const std::string label = device.Label();
    const auto at = found.find(label);
    const DeviceWindow* window = at == found.end() ? nullptr : at->second;
    // Without a window, before the first scrape or for a newly listed device, the time cell stays
    // empty.
    const std::string duration =
        window == nullptr
            ? std::string()
            : fmt::format("{:.1f} ms",
                          std::chrono::duration<double, std::milli>(window->duration).count());
    // State is escaped after formatting, which covers the error text inside it.
    fmt::format_to(it, "<tr><td>{}</td><td>{}</td><td>{}</td></tr>\n", EscapeHtml(label),
                   EscapeHtml(State(window)), duration);
  }
  fmt::format_to(it, "</table>\n</body></html>\n");
  return fmt::to_string(out);
}

}  // namespace ovra::monitor
