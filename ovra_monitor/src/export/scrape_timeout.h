// How long a scrape may take when Prometheus says how long it waits: both
// /metrics and /probe answer before Prometheus gives up on them.
#ifndef OVRA_MONITOR_SRC_EXPORT_SCRAPE_TIMEOUT_H_
#define OVRA_MONITOR_SRC_EXPORT_SCRAPE_TIMEOUT_H_

#include <chrono>
#include <optional>
#include <string_view>

namespace ovra::monitor {

// Prometheus tells the time it waits for a scrape in this request header, in
// seconds.
inline constexpr char kScrapeTimeoutHeader[] = "X-Prometheus-Scrape-Timeout-Seconds";

// The time a scrape may take: `timeout`, or less when Prometheus waits less.
// Half a second of Prometheus's time is left for the answer to reach it, but
// never more than half of it, so that short scrape time-outs still ask. A
// header that is not a positive number of seconds is ignored.
std::chrono::milliseconds ScrapeTimeout(std::chrono::milliseconds timeout,
                                        std::optional<std::string_view> scrape_timeout);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_SCRAPE_TIMEOUT_H_
