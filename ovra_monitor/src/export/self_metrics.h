// The exporter's families about itself, as every exporter shows them: which
// build runs, and what the process uses (the process_* families of the
// Prometheus client libraries, read from /proc).
#ifndef OVRA_MONITOR_SRC_EXPORT_SELF_METRICS_H_
#define OVRA_MONITOR_SRC_EXPORT_SELF_METRICS_H_

#include <string>

namespace ovra::monitor {

// ovra_exporter_build_info{version,revision} 1, then process_cpu_seconds_total,
// process_resident_memory_bytes, process_virtual_memory_bytes,
// process_open_fds, process_max_fds and process_start_time_seconds. A
// family whose source cannot be read is left out rather than shown wrong.
std::string RenderSelfMetrics();

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_SELF_METRICS_H_
