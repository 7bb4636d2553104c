// A scrape in the Prometheus text exposition format, version 0.0.4.
#ifndef OVRA_MONITOR_SRC_EXPORT_METRICS_TEXT_H_
#define OVRA_MONITOR_SRC_EXPORT_METRICS_TEXT_H_

#include <cstdint>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/scrape_report.h"

namespace ovra::monitor {

// The Content-Type of RenderMetrics' output.
inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// Every family with its # HELP and # TYPE lines, one series per device
// labelled device="ADDR[:PORT]". A device whose query failed shows
// ovra_device_up 0, its query duration and error counters, and none of its
// sample gauges; a device that answered shows the newest sample of each kind
// it sent. `scrapes_total` counts the scrapes served, this one included.
std::string RenderMetrics(const ScrapeReport& report, uint64_t scrapes_total);

// `value` as a label value between double quotes: backslash, double quote
// and line feed escaped.
std::string EscapeLabelValue(std::string_view value);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_METRICS_TEXT_H_
