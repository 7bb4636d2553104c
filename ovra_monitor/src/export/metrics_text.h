// A scrape in the Prometheus text exposition format, version 0.0.4.
#ifndef OVRA_MONITOR_SRC_EXPORT_METRICS_TEXT_H_
#define OVRA_MONITOR_SRC_EXPORT_METRICS_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "export/scrape_report.h"

namespace ovra::monitor {

// The Content-Type of RenderMetrics' output.
inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The devices' families with their # HELP and # TYPE lines, one series per
// device labelled device="ADDR[:PORT]". A device whose query failed shows
// ovra_device_up 0 and its query duration, and none of its sample gauges; a
// device that answered shows the newest sample of each kind it sent. A device
// whose identifier is known shows ovra_device_info{device,id,name} 1.
std::string RenderDeviceMetrics(const ScrapeReport& report);

// RenderDeviceMetrics and then the exporter's own families: the scrapes
// served (`scrapes_total`, this one included) and every device's error
// counters.
std::string RenderMetrics(const ScrapeReport& report, uint64_t scrapes_total);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_METRICS_TEXT_H_
