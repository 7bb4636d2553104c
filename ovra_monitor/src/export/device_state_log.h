// The exporter's log of its devices' states: one line when a device goes
// down, with the reason, and one when it is back, however many scrapes come
// in between. An operator reads what changed and which device it was; the
// metrics carry the state at every scrape.
#ifndef OVRA_MONITOR_SRC_EXPORT_DEVICE_STATE_LOG_H_
#define OVRA_MONITOR_SRC_EXPORT_DEVICE_STATE_LOG_H_

#include <map>
#include <mutex>
#include <string>

#include "export/scrape_report.h"

namespace ovra::monitor {

class DeviceStateLog {
 public:
  // Logs each device of `report` whose state differs from the last report's:
  // a device first seen down counts as a change, one first seen up does not.
  // Devices no longer in the report are forgotten.
  void Update(const ScrapeReport& report);

 private:
  std::mutex mu_;
  std::map<std::string, bool> up_;  // by label
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_DEVICE_STATE_LOG_H_
