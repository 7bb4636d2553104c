// The exporter's front page: a link to /metrics and the devices it asks,
// with what the last scrape found.
#ifndef OVRA_MONITOR_SRC_EXPORT_STATUS_PAGE_H_
#define OVRA_MONITOR_SRC_EXPORT_STATUS_PAGE_H_

#include <string>
#include <vector>

#include "core/device_address.h"
#include "export/scrape_report.h"

namespace ovra::monitor {

// `latest` is the last scrape's report, or null before the first scrape.
std::string RenderStatusPage(const std::vector<DeviceAddress>& devices,
                             const ScrapeReport* latest);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_STATUS_PAGE_H_
